#pragma once

#include <QByteArray>
#include <QString>

#include <rapidjson/document.h>

// JSON documents that keep the members of an object in document order (RapidJSON's DOM),
// with conversions to and from Qt strings.
namespace Json {

using Document = rapidjson::Document;
using Value = rapidjson::Value;

// Objects and arrays nested deeper than this make a document unreadable.
inline constexpr int maxDepth = 512;

// Parses UTF-8 text without recursion. Fails with an Exception naming the problem and its byte
// offset, nesting deeper than maxDepth included.
Document parse(const QByteArray& utf8);
Document parse(const QString& text);

// The length of the UTF-8 byte-order mark at the start of `utf8` (3), or 0. Readers skip it.
qsizetype byteOrderMarkLength(const QByteArray& utf8);

// Throws the failure of a read by RapidJSON's reader in the words parse() uses: `tooDeep` when the
// reader stopped at nesting deeper than maxDepth. `skipped` bytes (a byte-order mark) were not
// given to the reader; the offset named counts them.
[[noreturn]] void throwReadError(const rapidjson::ParseResult& result, bool tooDeep, qsizetype skipped);

inline QString toString(const Value& value) {
    return QString::fromUtf8(value.GetString(), static_cast<qsizetype>(value.GetStringLength()));
}

// The member named `key`, or nullptr when the object has none. `object` must be an object.
const Value* member(const Value& object, const char* key);

// JSON type name as error texts show it ("string", "number", ...).
QString typeName(const Value& value);

// Compact JSON text of a value.
QByteArray serialize(const Value& value);

// A JSON string literal (with quotes and escapes) for `text`.
QByteArray quote(const QString& text);

} // namespace Json
