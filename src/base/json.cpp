#include "base/json.h"

#include "base/exception.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

using namespace Qt::StringLiterals;

namespace Json {

namespace {

// Builds a document through RapidJSON's iterative reader (no recursion, whatever the nesting) and
// refuses nesting deeper than maxDepth, so that code walking the document recursively later, and
// RapidJSON's own writer, stay within a small, known stack.
class DepthLimitedBuilder {
public:
    DepthLimitedBuilder(Document& document, const QByteArray& utf8)
        : m_document(document)
        , m_utf8(utf8)
        , m_skipped(byteOrderMarkLength(utf8)) {}

    // Called by Document::Populate, which takes the finished value when this yields true.
    bool operator()(Document& /*document*/) {
        // RapidJSON's string stream scans texts sixteen bytes at a time where SSE2 is enabled. Like
        // a byte-counted stream it takes a NUL byte for the end of the text; a QByteArray always
        // ends with one, except one that points into memory it does not own (fromRawData), which
        // is copied first.
        if (m_utf8.capacity() == 0 && !m_utf8.isEmpty())
            m_terminated = QByteArray(m_utf8.constData(), m_utf8.size());
        const QByteArray& text = m_terminated.isNull() ? m_utf8 : m_terminated;
        rapidjson::StringStream stream(text.constData() + m_skipped);
        rapidjson::Reader reader;
        // Anything but white space after the value is an error too (RapidJSON's default).
        m_result =
            reader.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag>(stream, *this);
        return !m_result.IsError();
    }

    const rapidjson::ParseResult& result() const { return m_result; }
    bool tooDeep() const { return m_tooDeep; }
    qsizetype skipped() const { return m_skipped; }

    // The reader's events, forwarded to the document's own builder.
    bool Null() { return m_document.Null(); }
    bool Bool(bool b) { return m_document.Bool(b); }
    bool Int(int i) { return m_document.Int(i); }
    bool Uint(unsigned u) { return m_document.Uint(u); }
    bool Int64(int64_t i) { return m_document.Int64(i); }
    bool Uint64(uint64_t u) { return m_document.Uint64(u); }
    bool Double(double d) { return m_document.Double(d); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
        return m_document.RawNumber(text, length, copy);
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy) {
        return m_document.String(text, length, copy);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) {
        return m_document.Key(text, length, copy);
    }
    bool StartObject() { return enter() && m_document.StartObject(); }
    bool EndObject(rapidjson::SizeType members) {
        --m_depth;
        return m_document.EndObject(members);
    }
    bool StartArray() { return enter() && m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) {
        --m_depth;
        return m_document.EndArray(elements);
    }

private:
    bool enter() {
        if (++m_depth <= maxDepth)
            return true;
        m_tooDeep = true;
        return false;
    }

    Document& m_document;
    const QByteArray& m_utf8;
    QByteArray m_terminated;
    qsizetype m_skipped = 0;
    rapidjson::ParseResult m_result;
    int m_depth = 0;
    bool m_tooDeep = false;
};

} // namespace

Document parse(const QByteArray& utf8) {
    Document document;
    DepthLimitedBuilder builder(document, utf8);
    document.Populate(builder);
    if (builder.tooDeep() || builder.result().IsError())
        throwReadError(builder.result(), builder.tooDeep(), builder.skipped());
    return document;
}

qsizetype byteOrderMarkLength(const QByteArray& utf8) {
    return utf8.startsWith("\xEF\xBB\xBF") ? 3 : 0;
}

void throwReadError(const rapidjson::ParseResult& result, bool tooDeep, qsizetype skipped) {
    const qsizetype offset = static_cast<qsizetype>(result.Offset()) + skipped;
    if (tooDeep)
        throw Exception(
            u"FormatException: nested deeper than %1 levels (at offset %2)"_s.arg(maxDepth).arg(offset));
    throw Exception(u"FormatException: %1 (at offset %2)"_s
                        .arg(QString::fromUtf8(rapidjson::GetParseError_En(result.Code())))
                        .arg(offset));
}

Document parse(const QString& text) {
    return parse(text.toUtf8());
}

const Value* member(const Value& object, const char* key) {
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

QString typeName(const Value& value) {
    switch (value.GetType()) {
    case rapidjson::kNullType:
        return u"null"_s;
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
        return u"bool"_s;
    case rapidjson::kObjectType:
        return u"object"_s;
    case rapidjson::kArrayType:
        return u"array"_s;
    case rapidjson::kStringType:
        return u"string"_s;
    case rapidjson::kNumberType:
        return value.IsInt64() || value.IsUint64() ? u"int"_s : u"double"_s;
    }
    return u"unknown"_s;
}

QByteArray serialize(const Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return QByteArray(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize()));
}

QByteArray quote(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
    return QByteArray(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize()));
}

} // namespace Json
