/*
 * Provides the system clock as a function, so each call reads the current time.
 */
#include "features/settings/providers/clockprovider.h"

using namespace Qt::StringLiterals;

const state::Provider<std::function<QDateTime()>> clockProvider{
    u"clockProvider"_s, [](state::Ref&) { return std::function<QDateTime()>(&QDateTime::currentDateTime); }};
