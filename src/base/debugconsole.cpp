/*
 * Writes each line to standard error, then appends it to every live Capture.
 */
#include "base/debugconsole.h"

#include <QList>

#include <cstdio>

namespace DebugConsole {

namespace {
QList<Capture*>& captures() {
    // Created on first use, so even a Capture built during static initialisation finds the list
    // ready.
    static QList<Capture*> list;
    return list;
}
} // namespace

void print(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    for (Capture* capture : captures())
        capture->m_lines.append(line);
}

Capture::Capture() {
    captures().append(this);
}

Capture::~Capture() {
    captures().removeOne(this);
}

} // namespace DebugConsole
