#pragma once

#include "ui/scopedviewstate.h"

#include "state/container.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

// The settings page's image cache section: the size of the images kept on disk (counted off the
// window's thread) and their removal, which the page asks the player to confirm first.
class ImageCacheSectionState : public ScopedViewState {
    Q_OBJECT
    QML_ELEMENT
    // In bytes; -1 while it is being counted.
    Q_PROPERTY(double imageCacheBytes READ imageCacheBytes NOTIFY changed)
    Q_PROPERTY(bool clearing READ clearing NOTIFY changed)
    // "Images kept on disk: 12.3 MB" in the interface language.
    Q_PROPERTY(QString imageCacheText READ imageCacheText NOTIFY changed)

public:
    using ScopedViewState::ScopedViewState;
    ~ImageCacheSectionState() override;

    double imageCacheBytes() const { return static_cast<double>(m_bytes); }
    bool clearing() const { return m_clearing; }
    QString imageCacheText() const;

    // Counts the cache again.
    Q_INVOKABLE void countImageCache();
    // The player confirmed: empties the cache.
    Q_INVOKABLE void confirmClearImageCache();
    // Completes once the cache was emptied and counted again.
    QCoro::Task<> clearImageCache();

Q_SIGNALS:
    void changed();

private:
    void start() override;
    QCoro::Task<> count();
    QString languageCode() const;

    bool m_started = false;
    qint64 m_bytes = -1;
    bool m_clearing = false;
    // Counts started; only the latest one's result is shown.
    int m_counts = 0;
    std::vector<state::Subscription> m_subscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
