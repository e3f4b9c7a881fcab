#pragma once

#include "platform/sharedpreferences.h"
#include "state/notifier.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

// How loud the full-screen viewer plays a video's sound, kept across runs.
struct VideoSound {
    int volume = 100; // percent
    bool muted = false;
    bool operator==(const VideoSound&) const = default;
};

// Holds the viewer's volume and mute: starts at full volume, reads the stored choice (not waited
// for) and stores each change. A stored volume outside 0 to 100, or not a number, reads as full.
class VideoSoundNotifier : public state::Notifier<VideoSound> {
public:
    explicit VideoSoundNotifier(OpenSharedPreferences openPreferences);
    ~VideoSoundNotifier() override;

    // Shows `sound` at once (the volume kept within 0 to 100); completes when it is stored.
    QCoro::Task<> choose(VideoSound sound);
    QCoro::Task<> load();
    // The stored choice has been read (or a choice made first made it moot).
    bool isLoaded() const { return m_loaded; }

private:
    OpenSharedPreferences m_openPreferences;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // A choice made before the stored one was read wins over it.
    bool m_chosen = false;
    bool m_loaded = false;
};

extern const state::NotifierProvider<VideoSoundNotifier> videoSoundProvider;
