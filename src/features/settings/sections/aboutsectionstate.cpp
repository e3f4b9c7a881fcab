/*
 * Feeds the About section from two shared cells, the update status and the interface language, and
 * runs the check that writes the first. The getters keep no copy: they read the cells at each
 * call, and start() turns a change of either cell into changed(), so that bound properties are
 * read again. A check writes "checking" into the status cell, awaits the feed and writes the
 * outcome there.
 */
#include "features/settings/sections/aboutsectionstate.h"

#include "base/buildsettings.h"
#include "base/detach.h"
#include "base/exception.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/providers/updateproviders.h"
#include "l10n/applocalizations.h"
#include "platform/updatecheck.h"

using namespace Qt::StringLiterals;

AboutSectionState::~AboutSectionState() {
    *m_alive = false;
    // A check this section started and can no longer finish must not read as running for ever.
    if (m_checking && m_scope)
        m_scope->container().set(updateStatusProvider, UpdateStatus{});
}

void AboutSectionState::start() {
    // Without a scope m_started stays false, so a later call can still subscribe; after that, a
    // repeated call adds no second pair of listeners.
    if (m_started || !m_scope)
        return;
    m_started = true;
    state::Container& container = m_scope->container();
    m_subscriptions.push_back(
        container.listen(updateStatusProvider, [this](const UpdateStatus&) { Q_EMIT changed(); }));
    // The lines follow the interface language at once.
    m_subscriptions.push_back(
        container.listen(languageCodeProvider, [this](const QString&) { Q_EMIT changed(); }));
    // Values read before the scope was there were the fallbacks, such as "pt" or 0, and have to be
    // read again.
    Q_EMIT changed();
}

QString AboutSectionState::languageCode() const {
    return m_scope ? m_scope->container().read(languageCodeProvider) : u"pt"_s;
}

QString AboutSectionState::versionText() const {
    return lookupAppLocalizations(languageCode()).launcherVersion(BuildSettings::applicationVersion());
}

QString AboutSectionState::channelText() const {
    return lookupAppLocalizations(languageCode()).updateChannel(BuildSettings::updateChannel());
}

int AboutSectionState::updateState() const {
    // The enum's number goes to QML as it is, so the order of UpdateStatus::State has to match the
    // numbers listed at the property.
    return m_scope ? static_cast<int>(m_scope->container().read(updateStatusProvider).state) : 0;
}

QString AboutSectionState::updateError() const {
    return m_scope ? playerErrorText(m_scope->container().read(updateStatusProvider).error) : QString();
}

QString AboutSectionState::updateText() const {
    const AppLocalizations& texts = lookupAppLocalizations(languageCode());
    if (!m_scope)
        return texts.updateNotChecked();
    const UpdateStatus status = m_scope->container().read(updateStatusProvider);
    switch (status.state) {
    case UpdateStatus::State::checking:
        return texts.updateChecking();
    case UpdateStatus::State::upToDate:
        return texts.updateUpToDate();
    case UpdateStatus::State::updateAvailable:
        return texts.launcherUpdateAvailable(status.latestVersion);
    case UpdateStatus::State::failed:
        return texts.updateCheckFailed();
    case UpdateStatus::State::notChecked:
        break;
    }
    return texts.updateNotChecked();
}

void AboutSectionState::startUpdateCheck() {
    detach(checkForUpdates(), u"checking for updates"_s);
}

QCoro::Task<> AboutSectionState::checkForUpdates() {
    // The shared cell also shows a check started elsewhere. Returning before m_checking is set
    // keeps the destructor from resetting the status of such a check.
    if (!m_scope || m_scope->container().read(updateStatusProvider).state == UpdateStatus::State::checking)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    state::Container& container = m_scope->container();
    // Set before the first co_await, so that a second call made meanwhile finds the check running;
    // the previous version and error text go with it.
    container.set(updateStatusProvider, UpdateStatus{UpdateStatus::State::checking, {}, {}});
    m_checking = true;
    const UpdateCheck::Source source = container.read(updateSourceProvider);
    UpdateStatus status;
    try {
        QCoro::Task<UpdateCheck::Result> checking = UpdateCheck::check(source);
        const UpdateCheck::Result result = co_await checking;
        status.state =
            result.updateAvailable ? UpdateStatus::State::updateAvailable : UpdateStatus::State::upToDate;
        status.latestVersion = result.latestVersion;
    } catch (...) {
        status.state = UpdateStatus::State::failed;
        status.error = errorText(std::current_exception());
    }
    // The weak pointer expires with this object, so no member may be touched after the await until
    // this test has passed.
    if (!alive.lock())
        co_return;
    // From here on the destructor leaves the cell alone, and the outcome outlives this section.
    m_checking = false;
    if (m_scope)
        m_scope->container().set(updateStatusProvider, status);
}
