/*
 * Defines the cells of a move and the guarded write to its progress. setMoveProgress checks the
 * reference before using its container, so late progress is dropped without an error.
 */
#include "features/settings/providers/moveproviders.h"

using namespace Qt::StringLiterals;

const state::StateProvider<MoveProgress> moveProgressProvider{
    u"moveProgressProvider"_s, [](state::Ref&) { return MoveProgress::empty(); }};

const state::NotifierProvider<SettingsNotifier> settingsNotifierProvider{
    u"settingsNotifierProvider"_s, [](state::Ref& ref) { return std::make_shared<SettingsNotifier>(ref); }};

void setMoveProgress(const state::Ref& ref, MoveProgress progress) {
    if (!ref.isCurrent())
        return;
    ref.container().set(moveProgressProvider, std::move(progress));
}
