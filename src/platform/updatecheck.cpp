/*
 * Fetches the release feed into memory and compares the version it names with the running one.
 * check() is a coroutine: it starts the request, suspends until the reply finishes, then turns the
 * outcome into an exception or a Result. Meanwhile a readyRead handler and a deadline timer can
 * end the transfer early, leaving the reason in shared flags that are read after the resume.
 */
#include "platform/updatecheck.h"

#include "base/buildsettings.h"
#include "base/deletelater.h"
#include "base/exception.h"
#include "platform/semanticversion.h"
#include "platform/updatefeed.h"
#include "platform/updater.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

UpdateCheck::Source UpdateCheck::Source::forRunningApplication() {
    Source source;
    source.feedUrl = Updater::defaultFeedUrl();
    source.currentVersion = BuildSettings::applicationVersion();
    source.channel = BuildSettings::updateChannel();
    return source;
}

// The source is taken by value so that the coroutine keeps its own copy across the suspension; a
// reference could dangle by then.
QCoro::Task<UpdateCheck::Result> UpdateCheck::check(Source source) {
    const std::optional<SemanticVersion> current = SemanticVersion::parse(source.currentVersion);
    if (!current)
        throw Exception(u"The running version %1 is not a version"_s.arg(source.currentVersion));

    // Both go only once the event loop is back: the reply may finish (and this coroutine resume)
    // inside its own abort().
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> network(new QNetworkAccessManager);
    QNetworkRequest request(source.feedUrl);
    // Redirects stay on the feed's own host, as for the updater.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(network->get(request));
    QNetworkReply* raw = reply.get();

    const auto body = std::make_shared<QByteArray>();
    const auto tooLong = std::make_shared<bool>(false);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, body, tooLong]() {
        if (*tooLong)
            return;
        body->append(raw->readAll());
        if (body->size() > Updater::maxFeedSize) {
            *tooLong = true;
            QMetaObject::invokeMethod(
                raw, [raw]() { raw->abort(); }, Qt::QueuedConnection);
        }
    });
    // A server that answers slowly or never must not keep the check going: the whole of it has a
    // deadline.
    const auto late = std::make_shared<bool>(false);
    // With the reply as context, the timer's handler goes when the reply does. The flag is set
    // before abort(), because the coroutine may resume inside that call and read it.
    QTimer::singleShot(source.deadline, raw, [raw, late]() {
        if (!raw->isRunning())
            return;
        *late = true;
        raw->abort();
    });
    const QPointer<QNetworkReply> guarded = raw;
    co_await raw;
    if (!guarded)
        throw Exception(u"Update feed request was interrupted"_s);
    // Both flags are tested before the network error: abort() leaves an error on the reply too,
    // and that message would hide the real reason.
    if (*late)
        throw Exception(u"Update feed did not arrive within %1 ms"_s.arg(source.deadline.count()));
    if (*tooLong)
        throw Exception(u"Invalid update feed: longer than %1 bytes"_s.arg(Updater::maxFeedSize));
    body->append(raw->readAll());
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw Exception(u"Update feed unreachable: %1"_s.arg(raw->errorString()));
    if (status.toInt() < 200 || status.toInt() > 299)
        throw Exception(u"Update feed unavailable: the server answered %1"_s.arg(status.toInt()));
    // A connection that breaks midway still carries its 2xx status, so this test is what catches a
    // truncated body.
    if (raw->error() != QNetworkReply::NoError)
        throw Exception(u"Update feed transfer failed: %1"_s.arg(raw->errorString()));

    const UpdateFeed feed = UpdateFeed::parse(*body, source.feedUrl);
    Result result;
    result.latestVersion = feed.versionText();
    // package() is called only for a newer version, so a feed holding the version alone passes
    // otherwise. With 1.2.3 running on "stable", a feed offering 1.3.0 on "beta" gives false, not
    // an error.
    if (feed.version() > *current)
        result.updateAvailable = feed.package().channel == source.channel;
    co_return result;
}
