#include "features/home/providers/recentsnotifier.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "base/json.h"
#include "platform/filesharedpreferences.h"
#include "platform/preferencekeys.h"

using namespace Qt::StringLiterals;

namespace {

QString encode(const QStringList& ids) {
    QByteArray text("[");
    for (qsizetype i = 0; i < ids.size(); ++i) {
        // The comma goes before each element but the first, so an empty list gives [] and no comma
        // trails.
        if (i > 0)
            text += ',';
        text += Json::quote(ids[i]);
    }
    text += ']';
    return QString::fromUtf8(text);
}

// The stored list, or nothing when the text is not a JSON array of strings.
std::optional<QStringList> decode(const QString& text) {
    try {
        const Json::Document document = Json::parse(text);
        if (!document.IsArray())
            return std::nullopt;
        QStringList ids;
        ids.reserve(document.Size());
        for (const Json::Value& element : document.GetArray()) {
            // One element of another type rejects the whole list, so a partly read list is not
            // returned.
            if (!element.IsString())
                return std::nullopt;
            ids.append(Json::toString(element));
        }
        return ids;
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// Background load started by the constructor; nobody awaits it, so its failures end here.
QCoro::Task<> loadInBackground(RecentsNotifier* notifier) {
    try {
        co_await notifier->load();
    } catch (...) {
        debugPrint(
            u"Could not load the recently played games: %1"_s.arg(errorText(std::current_exception())));
    }
}

} // namespace

RecentsNotifier::RecentsNotifier(OpenSharedPreferences openPreferences)
    : Notifier(QStringList())
    , m_openPreferences(std::move(openPreferences)) {
    loadInBackground(this);
}

RecentsNotifier::~RecentsNotifier() {
    m_alive.reset();
}

QCoro::Task<> RecentsNotifier::recordPlay(QString id) {
    QStringList ids = state();
    ids.removeOne(id);
    ids.prepend(id);
    if (ids.size() > maximumEntries)
        ids.resize(maximumEntries);
    replaceState(std::move(ids));
    co_await save();
}

QCoro::Task<> RecentsNotifier::load() {
    const std::weak_ptr<bool> alive = m_alive;
    const OpenSharedPreferences open = m_openPreferences;
    std::shared_ptr<SharedPreferences> preferences = co_await open();
    if (alive.expired())
        co_return;
    if (const std::optional<QString> stored = preferences->getString(PreferenceKeys::recentGameIds)) {
        if (std::optional<QStringList> ids = decode(*stored))
            replaceState(std::move(*ids));
    }
    m_loaded = true;
}

QCoro::Task<> RecentsNotifier::save() {
    // Everything this needs is taken now: the holder may be gone when the store answers.
    const QString text = encode(state());
    const OpenSharedPreferences open = m_openPreferences;
    std::shared_ptr<SharedPreferences> preferences = co_await open();
    const bool stored = co_await preferences->setString(PreferenceKeys::recentGameIds, text);
    if (!stored)
        debugPrint(u"Could not save the recently played games"_s);
}

const state::NotifierProvider<RecentsNotifier> recentsProvider{
    u"recentsProvider"_s,
    [](state::Ref&) { return std::make_shared<RecentsNotifier>(openSharedPreferences); }};
