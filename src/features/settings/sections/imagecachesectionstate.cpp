/*
 * Shows the size of the image cache as a line of text and clears the cache on request. Counting
 * and clearing both set m_bytes to -1, await ImageCache and store the bytes it reports. They share
 * the counter m_counts: each run takes the next number, and a result is stored only while its
 * number is still the latest.
 */
#include "features/settings/sections/imagecachesectionstate.h"

#include "base/detach.h"
#include "core/catalogue/catalogueproviders.h"
#include "l10n/applocalizations.h"
#include "ui/imagecache.h"
#include "ui/transientmessages.h"

using namespace Qt::StringLiterals;

ImageCacheSectionState::~ImageCacheSectionState() {
    *m_alive = false;
}

void ImageCacheSectionState::start() {
    if (m_started || !m_scope)
        return;
    m_started = true;
    // The line follows the interface language at once.
    m_subscriptions.push_back(
        m_scope->container().listen(languageCodeProvider, [this](const QString&) { Q_EMIT changed(); }));
    countImageCache();
}

QString ImageCacheSectionState::languageCode() const {
    return m_scope ? m_scope->container().read(languageCodeProvider) : u"pt"_s;
}

QString ImageCacheSectionState::imageCacheText() const {
    const AppLocalizations& texts = lookupAppLocalizations(languageCode());
    // Zero is a real figure, an empty cache; only a negative value means that none is known yet.
    if (m_bytes < 0)
        return texts.calculating();
    return texts.imageCacheSize(texts.byteSize(m_bytes));
}

void ImageCacheSectionState::countImageCache() {
    detach(count(), u"counting the image cache"_s);
}

QCoro::Task<> ImageCacheSectionState::count() {
    const std::weak_ptr<bool> alive = m_alive;
    // If a count takes 1 and a clearing then takes 2, the count finds 1 != 2 when it resumes and
    // drops its outdated figure.
    const int started = ++m_counts;
    m_bytes = -1;
    Q_EMIT changed();
    QCoro::Task<qint64> counting = ImageCache::size();
    const qint64 bytes = co_await counting;
    if (!alive.lock() || started != m_counts)
        co_return;
    m_bytes = bytes;
    Q_EMIT changed();
}

void ImageCacheSectionState::confirmClearImageCache() {
    detach(clearImageCache(), u"clearing the image cache"_s);
}

QCoro::Task<> ImageCacheSectionState::clearImageCache() {
    if (m_clearing)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    m_clearing = true;
    const int started = ++m_counts;
    m_bytes = -1;
    Q_EMIT changed();
    QCoro::Task<qint64> clearing = ImageCache::clear();
    const qint64 left = co_await clearing;
    if (!alive.lock())
        co_return;
    // Reset even when a newer count has overtaken this run, or no further clearing could start.
    m_clearing = false;
    if (started == m_counts)
        m_bytes = left;
    Q_EMIT changed();
    if (m_scope)
        m_scope->messages()->showSuccess(lookupAppLocalizations(languageCode()).imageCacheCleared());
}
