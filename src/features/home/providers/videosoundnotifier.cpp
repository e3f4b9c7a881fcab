/*
 * Keeps the viewer's sound setting in memory and mirrors it to the shared preferences.
 * Construction starts a load without waiting, and a choice replaces the state first and is written
 * afterwards, so the two can overlap. The flag set by a choice decides that overlap, and the
 * liveness token tells a load that resumes late whether its notifier still exists.
 */
#include "features/home/providers/videosoundnotifier.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "platform/filesharedpreferences.h"
#include "platform/preferencekeys.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Started by the constructor; nobody awaits it, so its failures end here.
QCoro::Task<> loadInBackground(VideoSoundNotifier* notifier) {
    try {
        co_await notifier->load();
    } catch (...) {
        debugPrint(u"Could not read the video volume: %1"_s.arg(errorText(std::current_exception())));
    }
}

// Takes the opener and the sound by value and touches no notifier, so a write under way does not
// depend on the notifier's lifetime.
QCoro::Task<> storeInBackground(OpenSharedPreferences open, VideoSound sound) {
    try {
        std::shared_ptr<SharedPreferences> preferences = co_await open();
        const bool volumeStored =
            co_await preferences->setString(PreferenceKeys::videoVolume, QString::number(sound.volume));
        const bool mutedStored = co_await preferences->setBool(PreferenceKeys::videoMuted, sound.muted);
        if (!volumeStored || !mutedStored)
            debugPrint(u"Could not store the video volume"_s);
    } catch (...) {
        debugPrint(u"Could not store the video volume: %1"_s.arg(errorText(std::current_exception())));
    }
}

} // namespace

VideoSoundNotifier::VideoSoundNotifier(OpenSharedPreferences openPreferences)
    : Notifier(VideoSound{})
    , m_openPreferences(std::move(openPreferences)) {
    loadInBackground(this);
}

VideoSoundNotifier::~VideoSoundNotifier() {
    // Expires the weak pointer a suspended load() holds, so it stops before touching a member.
    m_alive.reset();
}

QCoro::Task<> VideoSoundNotifier::choose(VideoSound sound) {
    // Set before the equality test: choosing 100 while 100 is shown still keeps a stored 40 from
    // replacing it when the load finishes.
    m_chosen = true;
    sound.volume = std::clamp(sound.volume, 0, 100);
    if (sound == state())
        co_return;
    replaceState(sound);
    QCoro::Task<> storing = storeInBackground(m_openPreferences, sound);
    co_await storing;
}

QCoro::Task<> VideoSoundNotifier::load() {
    const std::weak_ptr<bool> alive = m_alive;
    // The opener is copied into the coroutine, so the call awaited below does not rely on the
    // member staying alive.
    const OpenSharedPreferences open = m_openPreferences;
    std::shared_ptr<SharedPreferences> preferences = co_await open();
    if (alive.expired())
        co_return;
    m_loaded = true;
    if (m_chosen)
        co_return;
    VideoSound sound;
    bool number = false;
    const int volume = preferences->getString(PreferenceKeys::videoVolume).value_or(QString()).toInt(&number);
    // Missing text converts like an empty string and leaves `number` false, so the default of 100
    // stays; "0" is accepted as silence, "130" is not.
    if (number && volume >= 0 && volume <= 100)
        sound.volume = volume;
    sound.muted = preferences->getBool(PreferenceKeys::videoMuted).value_or(false);
    if (sound != state())
        replaceState(sound);
}

const state::NotifierProvider<VideoSoundNotifier> videoSoundProvider{
    u"videoSoundProvider"_s,
    [](state::Ref&) { return std::make_shared<VideoSoundNotifier>(openSharedPreferences); }};
