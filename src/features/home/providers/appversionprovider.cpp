#include "features/home/providers/appversionprovider.h"

#include <QCoreApplication>

namespace {

QCoro::Task<QString> readVersion(state::Ref) {
    co_return QStringLiteral("v") + QCoreApplication::applicationVersion();
}

} // namespace

const state::FutureProvider<QString> appVersionProvider{QStringLiteral("appVersionProvider"), readVersion};
