/*
 * Connects the page's start-at-log-in switch and close choice to the system entry and the launcher
 * options. The close choice lives in the options cell and is read from there each time, while the
 * switch is a cached copy filled in by coroutines. Those coroutines can outlast the object, so
 * each checks a weak pointer before touching members after its last wait.
 */
#include "features/settings/sections/startandclosesectionstate.h"

#include "base/detach.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/providers/launcheroptionsnotifier.h"
#include "l10n/applocalizations.h"
#include "platform/autostartentry.h"
#include "ui/transientmessages.h"

using namespace Qt::StringLiterals;

// A suspended readAutostart() or writeAutostart() holds a weak pointer to this flag, which no
// longer locks once the object is gone.
StartAndCloseSectionState::~StartAndCloseSectionState() {
    *m_alive = false;
}

void StartAndCloseSectionState::start() {
    if (m_started || !m_scope)
        return;
    m_started = true;
    state::Container& container = m_scope->container();
    m_subscriptions.push_back(
        container.listen(launcherOptionsProvider, [this](const LauncherOptions&) { Q_EMIT changed(); }));
    m_subscriptions.push_back(container.listen(trayAvailableProvider, [this](bool) { Q_EMIT changed(); }));
    Q_EMIT changed();
    detach(readAutostart(), u"reading whether the launcher starts with the system"_s);
}

// Anything other than hideToTray, including having no scope yet, reads as 1.
int StartAndCloseSectionState::closeIndex() const {
    if (!m_scope)
        return 1;
    return m_scope->container().read(launcherOptionsProvider).close == LauncherOptions::Close::hideToTray ? 0
                                                                                                          : 1;
}

bool StartAndCloseSectionState::trayAvailable() const {
    return m_scope && m_scope->container().read(trayAvailableProvider);
}

void StartAndCloseSectionState::chooseClose(int index) {
    if (!m_scope || index < 0 || index > 1)
        return;
    const LauncherOptions::Close close =
        index == 0 ? LauncherOptions::Close::hideToTray : LauncherOptions::Close::quit;
    detach(m_scope->container().notifier(launcherOptionsProvider).chooseClose(close),
           u"storing what closing the window does"_s);
}

QCoro::Task<> StartAndCloseSectionState::readAutostart() {
    const std::weak_ptr<bool> alive = m_alive;
    const AutostartEntry entry(AutostartEntry::launcherExecutable());
    // The entry and the task are locals of the coroutine, so both live until the wait is over.
    QCoro::Task<bool> reading = entry.isEnabled();
    const bool enabled = co_await reading;
    if (!alive.lock())
        co_return;
    m_startsWithSystem = enabled;
    Q_EMIT changed();
}

void StartAndCloseSectionState::setStartsWithSystem(bool enabled) {
    // One change at a time: a click during a running write is dropped, not queued.
    if (m_autostartBusy)
        return;
    detach(writeAutostart(enabled), u"changing whether the launcher starts with the system"_s);
}

QCoro::Task<> StartAndCloseSectionState::writeAutostart(bool enabled) {
    const std::weak_ptr<bool> alive = m_alive;
    // Set before the first wait, so that a second click already finds the switch busy.
    m_autostartBusy = true;
    Q_EMIT changed();
    AutostartEntry entry(AutostartEntry::launcherExecutable());
    QCoro::Task<bool> writing = entry.setEnabled(enabled);
    const bool done = co_await writing;
    // The switch shows what the system holds now, whatever was asked.
    QCoro::Task<bool> reading = entry.isEnabled();
    const bool now = co_await reading;
    if (!alive.lock())
        co_return;
    // Busy state and result change together before the signal, so the page sees the switch free
    // and correct in one update.
    m_autostartBusy = false;
    m_startsWithSystem = now;
    Q_EMIT changed();
    // The error comes after the switch has settled, in the language current at that moment.
    if (!done && m_scope)
        m_scope->messages()->showError(
            lookupAppLocalizations(m_scope->container().read(languageCodeProvider)).startWithSystemFailed());
}
