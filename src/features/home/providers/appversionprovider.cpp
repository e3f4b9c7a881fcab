/*
 * Builds the version label from whatever version QCoreApplication holds at the moment the provider
 * runs readVersion.
 */
#include "features/home/providers/appversionprovider.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<QString> readVersion(state::Ref) {
    co_return u"v"_s + QCoreApplication::applicationVersion();
}

} // namespace

const state::FutureProvider<QString> appVersionProvider{u"appVersionProvider"_s, readVersion};
