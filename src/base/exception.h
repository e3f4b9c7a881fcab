#pragma once

#include <QString>

#include <exception>

// What kind of trouble an error is, so that a screen can tell the player in a plain sentence
// what happened and what to do; the technical text stays for the detail line and the logs.
enum class ErrorKind {
    other,
    // A file the program needs is not there (a game's executable, for example).
    missingFile,
    // The work was called off by the program itself (a player disposed while it was being set
    // up); no failure to report.
    cancelled,
    // Windows refused to move or remove a game's files because a program holds one open (the game
    // itself, running); nothing was changed.
    fileInUse,
};

// The program's own error: a message plus the stack trace captured where it was raised.
// Its text form is "Exception: " followed by the message; screens and logs show that form.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    Exception(QString message, ErrorKind kind);
    // A failure raised elsewhere (another thread) whose stack trace travelled with its message.
    Exception(QString message, QString stackTrace);

    const QString& message() const { return m_message; }
    ErrorKind kind() const { return m_kind; }
    const QString& stackTrace() const { return m_stackTrace; }
    QString toString() const;

    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    ErrorKind m_kind = ErrorKind::other;
    QString m_stackTrace;
    QByteArray m_utf8;
};

// Text form and stack trace of any failure caught as an exception pointer.
// The program's own errors give their message and the trace of where they were raised;
// other exceptions give what() and the trace of the place that describes them.
struct ErrorDescription {
    QString text;
    QString stackTrace;
};
ErrorDescription describeError(const std::exception_ptr& error);

// The text form alone, as debug lines and reports show it.
QString errorText(const std::exception_ptr& error);

// The failure as the player reads it: the text form without the "Exception: " that marks the
// program's own errors (also inside a message that quotes another error), which tells a player
// nothing.
QString playerErrorText(const std::exception_ptr& error);
QString playerErrorText(const QString& errorText);

// The kind of a failure: the program's own errors say it, anything else is `other`.
ErrorKind errorKind(const std::exception_ptr& error);

// The current call stack as text, one frame a line.
QString captureStackTrace(int skipFrames = 0);
