/*
 * Connects the list of speed limits with the stored setting and the installation service. Starting
 * builds the texts and reads the stored limit in the background; a choice goes to the service
 * first, then to the view, then to storage. One index links the offered limits, their texts and
 * the current choice, so all three must keep the same order.
 */
#include "features/settings/downloadspeedlimitstate.h"

#include "base/debugconsole.h"
#include "base/detach.h"
#include "base/exception.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/providers/installationproviders.h"
#include "core/providers/settingsproviders.h"
#include "core/services/settingsservice.h"
#include "l10n/applocalizations.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// Must stay ascending with 0 first: indexFor() takes the last limit that fits, and the first text
// stands for no limit.
const QList<qint64>& DownloadSpeedLimitState::limits() {
    static const QList<qint64> offered{0,         250'000,    500'000,    1'000'000,  2'000'000,
                                       5'000'000, 10'000'000, 25'000'000, 50'000'000, 100'000'000};
    return offered;
}

DownloadSpeedLimitState::DownloadSpeedLimitState(QObject* parent)
    : ScopedViewState(parent) {}

int DownloadSpeedLimitState::indexFor(qint64 bytesPerSecond) {
    int index = 0;
    for (int i = 1; i < limits().size(); ++i) {
        // 3'000'000 passes up to 2'000'000 and gives index 4; 100'000 passes none and stays at 0.
        if (limits().at(i) <= bytesPerSecond)
            index = i;
    }
    return bytesPerSecond <= 0 ? 0 : index;
}

void DownloadSpeedLimitState::start() {
    // Without a scope `m_started` stays false, so a later call can still start.
    if (m_started || !m_scope)
        return;
    m_started = true;
    m_language =
        m_scope->container().listen(languageCodeProvider, [this](const QString&) { updateChoices(); });
    updateChoices();
    detach(load(), u"reading the download speed limit"_s);
}

void DownloadSpeedLimitState::updateChoices() {
    const AppLocalizations& texts = lookupAppLocalizations(m_scope->container().read(languageCodeProvider));
    QStringList choices{texts.noSpeedLimit()};
    for (int i = 1; i < limits().size(); ++i)
        choices.append(texts.transferRate(static_cast<double>(limits().at(i))));
    // Texts that come out the same are not announced again.
    if (choices == m_choices)
        return;
    m_choices = choices;
    Q_EMIT changed();
}

QCoro::Task<> DownloadSpeedLimitState::load() {
    // Becomes null if the object is destroyed during the wait; it is checked before any member is
    // written.
    const QPointer<DownloadSpeedLimitState> self = this;
    const std::shared_ptr<SettingsService> settings = m_scope->container().read(settingsServiceProvider);
    QCoro::Task<qint64> reading = settings->getDownloadSpeedLimit();
    const qint64 stored = co_await reading;
    if (!self)
        co_return;
    m_currentIndex = indexFor(stored);
    Q_EMIT changed();
}

void DownloadSpeedLimitState::choose(int index) {
    if (!m_scope || index < 0 || index >= limits().size())
        return;
    const qint64 limit = limits().at(index);
    // At once, for the download under way too; storing it follows.
    m_scope->container().read(gameInstallationServiceProvider)->setDownloadSpeedLimit(limit);
    if (index != m_currentIndex) {
        m_currentIndex = index;
        Q_EMIT changed();
    }
    // Stored even when the index is unchanged: a stored 3'000'000 shows as index 4, and choosing
    // that entry replaces it with 2'000'000.
    detach(store(limit), u"storing the download speed limit"_s);
}

QCoro::Task<> DownloadSpeedLimitState::store(qint64 bytesPerSecond) {
    // Held locally so that the service outlives the wait; no member is used after it.
    const std::shared_ptr<SettingsService> settings = m_scope->container().read(settingsServiceProvider);
    QCoro::Task<> storing = settings->setDownloadSpeedLimit(bytesPerSecond);
    co_await storing;
}
