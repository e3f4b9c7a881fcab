#pragma once

#include "platform/sharedpreferences.h"
#include "state/notifier.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>

// Remembers which games were started last, most recent first, across runs.
class RecentsNotifier : public state::Notifier<QStringList> {
public:
    // Starts with an empty list and starts loading the stored one (not waited for).
    explicit RecentsNotifier(OpenSharedPreferences openPreferences);
    ~RecentsNotifier() override;

    // Records that the game `id` was started; completes when the list is stored.
    QCoro::Task<> recordPlay(QString id);

    QCoro::Task<> load();
    QCoro::Task<> save();

    static constexpr int maximumEntries = 20;

    // True once the stored list has been read (or found missing or unreadable).
    bool isLoaded() const { return m_loaded; }

private:
    OpenSharedPreferences m_openPreferences;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_loaded = false;
};

// The recently played list; its holder is created at the first read.
extern const state::NotifierProvider<RecentsNotifier> recentsProvider;
