#include "core/providers/connectivityprovider.h"

#include <QNetworkInformation>

using namespace Qt::StringLiterals;

namespace {

// A report of the monitor: true unless it says there is no connection.
bool isConnected(QNetworkInformation::Reachability reachability) {
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

} // namespace

const state::StreamProvider<bool> connectivityProvider{
    u"connectivityProvider"_s, [](state::Ref ref, state::StreamSink<bool> sink) {
        // The default backend here is NetworkManager's only; any backend that reports
        // reachability will do.
        if (!QNetworkInformation::instance() &&
            !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            return;
        QNetworkInformation* monitor = QNetworkInformation::instance();
        if (monitor->reachability() != QNetworkInformation::Reachability::Unknown)
            sink.add(isConnected(monitor->reachability()));
        const QMetaObject::Connection connection =
            QObject::connect(monitor, &QNetworkInformation::reachabilityChanged, monitor,
                             [sink](QNetworkInformation::Reachability reachability) {
                                 if (reachability != QNetworkInformation::Reachability::Unknown)
                                     sink.add(isConnected(reachability));
                             });
        ref.onDispose([connection]() { QObject::disconnect(connection); });
    }};
