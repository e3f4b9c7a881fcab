#include "base/json.h"

#include "base/exception.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace Json {

namespace {

// Builds a document through RapidJSON's iterative reader (no recursion, whatever the nesting) and
// refuses nesting deeper than maxDepth, so that code walking the document recursively later, and
// RapidJSON's own writer, stay within a small, known stack.
class DepthLimitedBuilder {
public:
    // `infinities`: offsets (after a byte-order mark) of numbers that text() rewrote as infinities;
    // any other infinity or NaN in the text is refused, since JSON has no such literals.
    DepthLimitedBuilder(Document& document, const QByteArray& utf8, std::vector<size_t> infinities = {})
        : m_document(document)
        , m_utf8(utf8)
        , m_skipped(byteOrderMarkLength(utf8))
        , m_infinities(std::move(infinities)) {}

    // Called by Document::Populate, which takes the finished value when this yields true.
    bool operator()(Document& /*document*/) {
        const QByteArray& source = text();
        rapidjson::StringStream stream(source.constData() + m_skipped);
        m_stream = &stream;
        rapidjson::Reader reader;
        // Anything but white space after the value is an error too (RapidJSON's default).
        constexpr unsigned flags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag;
        if (m_infinities.empty())
            m_result = reader.Parse<flags>(stream, *this);
        else
            m_result = reader.Parse<flags | rapidjson::kParseNanAndInfFlag>(stream, *this);
        m_stream = nullptr;
        // The reader takes a NUL byte for the end of the text: one before the real end is refused.
        if (!m_result.IsError() && static_cast<qsizetype>(stream.Tell()) + m_skipped < source.size())
            m_result.Set(rapidjson::kParseErrorDocumentRootNotSingular, stream.Tell());
        if (m_notANumber)
            m_result.Set(rapidjson::kParseErrorValueInvalid, m_result.Offset());
        return !m_result.IsError();
    }

    // The text the reader reads: NUL-terminated, since RapidJSON's string stream scans texts
    // sixteen bytes at a time where SSE2 is enabled and, like a byte-counted stream, takes a NUL
    // byte for the end of the text. A QByteArray always ends with one, except one that points into
    // memory it does not own (fromRawData), which is copied first.
    const QByteArray& text() {
        if (m_terminated.isNull() && m_utf8.capacity() == 0 && !m_utf8.isEmpty())
            m_terminated = QByteArray(m_utf8.constData(), m_utf8.size());
        return m_terminated.isNull() ? m_utf8 : m_terminated;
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
    bool Double(double d) {
        // While the reader handles a number, its stream still stands at the number's first byte.
        if (!std::isfinite(d) &&
            (std::isnan(d) ||
             !std::binary_search(m_infinities.begin(), m_infinities.end(), m_stream->Tell()))) {
            m_notANumber = true;
            return false;
        }
        return m_document.Double(d);
    }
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
    std::vector<size_t> m_infinities;
    rapidjson::StringStream* m_stream = nullptr;
    rapidjson::ParseResult m_result;
    int m_depth = 0;
    bool m_tooDeep = false;
    bool m_notANumber = false;
};

// Whether the number text [begin, end) is too large in magnitude for a double (not too small:
// those read as zero). Read without regard to the C locale's decimal point.
bool beyondDouble(const char* begin, const char* end) {
    double value = 0;
    if (std::from_chars(begin, end, value).ec != std::errc::result_out_of_range)
        return false;
    // Out of range either way: the decimal exponent of the first significant digit tells which.
    const char* p = begin + (*begin == '-' ? 1 : 0);
    long long exponent = 0;
    bool significant = false;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        significant = significant || *p != '0';
        if (significant)
            ++exponent;
    }
    if (p != end && *p == '.') {
        for (++p; p != end && *p >= '0' && *p <= '9'; ++p) {
            if (significant)
                continue;
            significant = *p != '0';
            if (!significant)
                --exponent;
        }
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+'))
            ++p;
        long long written = 0;
        for (; p != end && *p >= '0' && *p <= '9'; ++p)
            written = std::min<long long>(written * 10 + (*p - '0'), 1'000'000'000);
        exponent += negative ? -written : written;
    }
    return exponent > 0;
}

// The text with every number beyond the range of a double written as an infinity ("Inf" or "-Inf",
// padded with blanks to the number's length, so offsets stay), and the offsets of those numbers.
// RapidJSON refuses such numbers outright; read as infinities (as JavaScript reads them), they fail
// only the reader of the member that holds them instead of the whole document.
QByteArray withInfinities(const char* text, qsizetype size, std::vector<size_t>& offsets) {
    QByteArray result(text, size);
    const auto isNumberByte = [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    };
    qsizetype i = 0;
    while (i < size) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < size && text[i] != '"'; ++i) {
                if (text[i] == '\\')
                    ++i;
            }
            ++i;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < size && isNumberByte(text[end]))
            ++end;
        if (beyondDouble(text + i, text + end)) {
            const QByteArray infinity = c == '-' ? "-Inf" : "Inf";
            if (infinity.size() <= end - i) {
                result.replace(i, end - i, infinity + QByteArray(end - i - infinity.size(), ' '));
                offsets.push_back(static_cast<size_t>(i));
            }
        }
        i = end;
    }
    return result;
}

} // namespace

Document parse(const QByteArray& utf8) {
    Document document;
    DepthLimitedBuilder builder(document, utf8);
    document.Populate(builder);
    if (!builder.tooDeep() && builder.result().Code() == rapidjson::kParseErrorNumberTooBig) {
        // Read again with the numbers out of range as infinities; the rare document that has one
        // pays for the second reading.
        const QByteArray& text = builder.text();
        std::vector<size_t> offsets;
        const QByteArray rewritten =
            withInfinities(text.constData() + builder.skipped(), text.size() - builder.skipped(), offsets);
        if (!offsets.empty()) {
            DepthLimitedBuilder again(document, rewritten, std::move(offsets));
            document.Populate(again);
            if (again.tooDeep() || again.result().IsError())
                throwReadError(again.result(), again.tooDeep(), builder.skipped());
            return document;
        }
    }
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
    // An infinity (a number beyond a double's range, see parse) is written as JavaScript writes it.
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteNanAndInfFlag>
        writer(buffer);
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
