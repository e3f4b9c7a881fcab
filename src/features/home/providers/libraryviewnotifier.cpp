#include "features/home/providers/libraryviewnotifier.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "platform/filesharedpreferences.h"
#include "platform/preferencekeys.h"

using namespace Qt::StringLiterals;

namespace {

// Started by the constructor; nobody awaits it, so its failures end here.
QCoro::Task<> loadInBackground(LibraryViewNotifier* notifier) {
    try {
        co_await notifier->load();
    } catch (...) {
        debugPrint(u"Could not read the library view: %1"_s.arg(errorText(std::current_exception())));
    }
}

QCoro::Task<> storeInBackground(OpenSharedPreferences open, LibraryView view) {
    try {
        std::shared_ptr<SharedPreferences> preferences = co_await open();
        const bool filterStored = co_await preferences->setString(PreferenceKeys::libraryFilter,
                                                                  LibraryFilter::showName(view.show));
        const bool sortStored =
            co_await preferences->setString(PreferenceKeys::librarySort, LibraryFilter::sortName(view.sort));
        if (!filterStored || !sortStored)
            debugPrint(u"Could not store the library view"_s);
    } catch (...) {
        debugPrint(u"Could not store the library view: %1"_s.arg(errorText(std::current_exception())));
    }
}

} // namespace

LibraryViewNotifier::LibraryViewNotifier(OpenSharedPreferences openPreferences)
    : Notifier(LibraryView{})
    , m_openPreferences(std::move(openPreferences)) {
    loadInBackground(this);
}

LibraryViewNotifier::~LibraryViewNotifier() {
    m_alive.reset();
}

QCoro::Task<> LibraryViewNotifier::choose(LibraryView view) {
    m_chosen = true;
    if (view == state())
        co_return;
    replaceState(view);
    QCoro::Task<> storing = storeInBackground(m_openPreferences, view);
    co_await storing;
}

QCoro::Task<> LibraryViewNotifier::load() {
    const std::weak_ptr<bool> alive = m_alive;
    const OpenSharedPreferences open = m_openPreferences;
    std::shared_ptr<SharedPreferences> preferences = co_await open();
    if (alive.expired() || m_chosen)
        co_return;
    LibraryView view;
    view.show = LibraryFilter::showFromName(
        preferences->getString(PreferenceKeys::libraryFilter).value_or(QString()));
    view.sort =
        LibraryFilter::sortFromName(preferences->getString(PreferenceKeys::librarySort).value_or(QString()));
    if (view != state())
        replaceState(view);
}

const state::NotifierProvider<LibraryViewNotifier> libraryViewProvider{
    u"libraryViewProvider"_s,
    [](state::Ref&) { return std::make_shared<LibraryViewNotifier>(openSharedPreferences); }};
