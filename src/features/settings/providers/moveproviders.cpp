#include "features/settings/providers/moveproviders.h"

const state::StateProvider<MoveProgress> moveProgressProvider{
    QStringLiteral("moveProgressProvider"), [](state::Ref&) { return MoveProgress::empty(); }};

const state::NotifierProvider<SettingsNotifier> settingsNotifierProvider{
    QStringLiteral("settingsNotifierProvider"),
    [](state::Ref& ref) { return std::make_shared<SettingsNotifier>(ref); }};

void setMoveProgress(const state::Ref& ref, MoveProgress progress) {
    if (!ref.isCurrent())
        return;
    ref.container().set(moveProgressProvider, std::move(progress));
}
