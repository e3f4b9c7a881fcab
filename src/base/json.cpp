#include "base/json.h"

#include "base/exception.h"

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace Json {

Document parse(const QByteArray& utf8) {
    Document document;
    // Anything but white space after the value is an error too (RapidJSON's default).
    document.Parse<rapidjson::kParseFullPrecisionFlag>(utf8.constData(),
                                                       static_cast<std::size_t>(utf8.size()));
    if (document.HasParseError()) {
        throw Exception(QStringLiteral("FormatException: %1 (at offset %2)")
                            .arg(QString::fromUtf8(rapidjson::GetParseError_En(document.GetParseError())))
                            .arg(document.GetErrorOffset()));
    }
    return document;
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
        return QStringLiteral("null");
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
        return QStringLiteral("bool");
    case rapidjson::kObjectType:
        return QStringLiteral("object");
    case rapidjson::kArrayType:
        return QStringLiteral("array");
    case rapidjson::kStringType:
        return QStringLiteral("string");
    case rapidjson::kNumberType:
        return value.IsInt64() || value.IsUint64() ? QStringLiteral("int") : QStringLiteral("double");
    }
    return QStringLiteral("unknown");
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
