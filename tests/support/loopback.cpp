#include "loopback.h"

#include <QHostAddress>
#include <QTcpServer>

namespace Loopback {

quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace Loopback
