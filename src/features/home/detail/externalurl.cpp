/*
 * Filters addresses by scheme before they reach the desktop's default handler. checked() parses
 * the trimmed text and throws unless isAllowed() accepts it; the opener does no checking of its
 * own, so callers go through checked() first.
 */
#include "features/home/detail/externalurl.h"

#include "base/exception.h"

#include <QDesktopServices>

using namespace Qt::StringLiterals;

bool ExternalUrl::isAllowed(const QUrl& url, Kind kind) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https"))
        return !url.host().isEmpty();
    if (kind == Kind::storePage && scheme == QLatin1StringView("ms-windows-store"))
        return !url.host().isEmpty() || !url.path().isEmpty();
    return kind == Kind::link && scheme == QLatin1StringView("mailto") && !url.path().isEmpty();
}

QUrl ExternalUrl::checked(const QString& text, Kind kind) {
    const QUrl url(text.trimmed());
    if (!isAllowed(url, kind))
        throw Exception(u"Address not allowed: %1"_s.arg(text));
    return url;
}

const state::Provider<ExternalUrl::Opener> externalUrlOpenerProvider{
    u"externalUrlOpenerProvider"_s, [](state::Ref&) {
        return ExternalUrl::Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
    }};
