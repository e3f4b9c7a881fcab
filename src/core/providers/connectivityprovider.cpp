#include "core/providers/connectivityprovider.h"

#include "core/catalogue/catalogueproviders.h"

#include <QNetworkInformation>

using namespace Qt::StringLiterals;

namespace {

// A report of the monitor: true unless it says there is no connection.
bool isConnected(QNetworkInformation::Reachability reachability) {
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

// What the cell says from the monitor's last report and the catalogue's last fetch: offline when
// either says so; nothing while neither has said anything.
struct Reports {
    std::optional<bool> monitor;
    std::optional<bool> catalogue;

    std::optional<bool> connected() const {
        if (!monitor && !catalogue)
            return std::nullopt;
        return monitor.value_or(true) && catalogue.value_or(true);
    }
};

} // namespace

const state::StreamProvider<bool> connectivityProvider{
    u"connectivityProvider"_s, [](state::Ref ref, state::StreamSink<bool> sink) {
        auto reports = std::make_shared<Reports>();
        const auto tell = [sink, reports]() {
            if (const std::optional<bool> connected = reports->connected())
                sink.add(*connected);
        };

        // A catalogue that came from the stored copy because the server could not be reached
        // means offline, until a fetch reaches it again, whatever the monitor says.
        const std::shared_ptr<CatalogueReach> reach = ref.read(catalogueReachProvider);
        reports->catalogue = reach->reachedServer();
        const QMetaObject::Connection catalogueConnection =
            QObject::connect(reach.get(), &CatalogueReach::changed, reach.get(), [reach, reports, tell]() {
                reports->catalogue = reach->reachedServer();
                tell();
            });
        ref.onDispose([catalogueConnection]() { QObject::disconnect(catalogueConnection); });

        // The default backend here is NetworkManager's only; any backend that reports
        // reachability will do.
        if (!QNetworkInformation::instance() &&
            !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            tell();
            return;
        }
        QNetworkInformation* monitor = QNetworkInformation::instance();
        if (monitor->reachability() != QNetworkInformation::Reachability::Unknown)
            reports->monitor = isConnected(monitor->reachability());
        tell();
        const QMetaObject::Connection connection =
            QObject::connect(monitor, &QNetworkInformation::reachabilityChanged, monitor,
                             [reports, tell](QNetworkInformation::Reachability reachability) {
                                 if (reachability == QNetworkInformation::Reachability::Unknown)
                                     return;
                                 reports->monitor = isConnected(reachability);
                                 tell();
                             });
        ref.onDispose([connection]() { QObject::disconnect(connection); });
    }};
