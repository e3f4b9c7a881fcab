/*
 * Two value holders that start out empty, and one flag derived from the download list and the
 * settings state, which follows both because it watches them.
 */
#include "app/appproviders.h"

#include "core/providers/installationproviders.h"
#include "features/settings/providers/moveproviders.h"
#include "features/settings/providers/settingsnotifier.h"

using namespace Qt::StringLiterals;

const state::StateProvider<QStringList> initialArgsProvider{u"initialArgsProvider"_s,
                                                            [](state::Ref&) { return QStringList(); }};

const state::StateProvider<std::optional<QUrl>> lastProtocolUrlProvider{
    u"lastProtocolUrlProvider"_s, [](state::Ref&) { return std::optional<QUrl>(); }};

const state::Provider<bool> isTaskRunningProvider{
    u"isTaskRunningProvider"_s, [](state::Ref& ref) {
        const auto downloads = ref.watch(gameDownloadProvider);
        // An empty download list counts as not downloading, so the flag then rests on the move
        // alone.
        const bool downloading =
            std::any_of(downloads.cbegin(), downloads.cend(),
                        [](const InstallationState& entry) { return entry.isRunning(); });
        // Whatever puts the settings state into loading counts as a move here.
        const SettingsState moving = ref.watch(settingsNotifierProvider);
        return downloading || moving.isLoading();
    }};
