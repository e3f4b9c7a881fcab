#pragma once

#include <QString>
#include <QStringList>

// The debug console: one plain line per event on standard error, without levels or time stamps.
// A Capture collects the lines written while it exists (for a log view or a test).
namespace DebugConsole {

void print(const QString& line);

class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    QStringList lines() const { return m_lines; }
    bool contains(const QString& line) const { return m_lines.contains(line); }
    void clear() { m_lines.clear(); }

private:
    friend void print(const QString& line);
    QStringList m_lines;
};

} // namespace DebugConsole

// Shorthand used throughout the program.
inline void debugPrint(const QString& line) {
    DebugConsole::print(line);
}
