/*
 * Builds the program's errors with their text and stack trace, and turns a caught exception
 * pointer back into text, trace or kind. The reading functions rethrow the pointer to learn its
 * type, and the text-only ones go through describeError.
 */
#include "base/exception.h"

#include <boost/stacktrace.hpp>

#include <sstream>

using namespace Qt::StringLiterals;

// m_utf8 is built from m_message through toString(), so it must stay declared after it; what()
// hands out a pointer into these bytes.
Exception::Exception(QString message)
    : m_message(std::move(message))
    , m_stackTrace(captureStackTrace(1))
    , m_utf8(toString().toUtf8()) {}

Exception::Exception(QString message, ErrorKind kind)
    : m_message(std::move(message))
    , m_kind(kind)
    , m_stackTrace(captureStackTrace(1))
    , m_utf8(toString().toUtf8()) {}

Exception::Exception(QString message, QString stackTrace)
    : m_message(std::move(message))
    , m_stackTrace(std::move(stackTrace))
    , m_utf8(toString().toUtf8()) {}

QString Exception::toString() const {
    return u"Exception: "_s + m_message;
}

QString captureStackTrace(int skipFrames) {
    // The extra one hides this function's own frame: a caller passing 1 skips two frames, this one
    // and itself. At most 64 are kept.
    const boost::stacktrace::stacktrace trace(static_cast<std::size_t>(skipFrames) + 1, 64);
    std::ostringstream out;
    out << trace;
    return QString::fromStdString(out.str());
}

ErrorDescription describeError(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined, so it is answered first.
    if (!error)
        return {u"Unknown error"_s, captureStackTrace(1)};
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        // This handler must precede the std::exception one, which would also match and lose the
        // original trace.
        return {e.toString(), e.stackTrace()};
    } catch (const std::exception& e) {
        return {QString::fromUtf8(e.what()), captureStackTrace(1)};
    } catch (...) {
        return {u"Unknown error"_s, captureStackTrace(1)};
    }
}

QString errorText(const std::exception_ptr& error) {
    return describeError(error).text;
}

QString playerErrorText(const std::exception_ptr& error) {
    return playerErrorText(errorText(error));
}

QString playerErrorText(const QString& errorText) {
    QString shown = errorText;
    return shown.remove(u"Exception: "_s);
}

ErrorKind errorKind(const std::exception_ptr& error) {
    if (!error)
        return ErrorKind::other;
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.kind();
    } catch (...) {
        return ErrorKind::other;
    }
}
