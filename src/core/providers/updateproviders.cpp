/*
 * Defines the update cells: the status starts as notChecked with empty texts, and the source is
 * taken from the running application.
 */
#include "core/providers/updateproviders.h"

using namespace Qt::StringLiterals;

const state::StateProvider<UpdateStatus> updateStatusProvider{u"updateStatusProvider"_s,
                                                              [](state::Ref&) { return UpdateStatus{}; }};

const state::Provider<UpdateCheck::Source> updateSourceProvider{
    u"updateSourceProvider"_s, [](state::Ref&) { return UpdateCheck::Source::forRunningApplication(); }};
