#pragma once

#include "features/home/list/libraryfilter.h"
#include "platform/sharedpreferences.h"
#include "state/notifier.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

// The filter bar's choices, kept across runs.
struct LibraryView {
    LibraryFilter::Show show = LibraryFilter::Show::all;
    LibraryFilter::Sort sort = LibraryFilter::Sort::catalogue;
    bool operator==(const LibraryView&) const = default;
};

// Holds the filter bar's choices: starts with all games in catalogue order, reads the stored
// choices (not waited for) and stores each change.
class LibraryViewNotifier : public state::Notifier<LibraryView> {
public:
    explicit LibraryViewNotifier(OpenSharedPreferences openPreferences);
    ~LibraryViewNotifier() override;

    // Shows `view` at once; completes when it is stored.
    QCoro::Task<> choose(LibraryView view);
    QCoro::Task<> load();

private:
    OpenSharedPreferences m_openPreferences;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // A choice made before the stored ones were read wins over them.
    bool m_chosen = false;
};

extern const state::NotifierProvider<LibraryViewNotifier> libraryViewProvider;
