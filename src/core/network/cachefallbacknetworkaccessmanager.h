#pragma once

#include <QNetworkAccessManager>

// The network access of the views: plain GET requests over HTTP fall back to the disk cache when
// the network cannot be reached (CacheFallbackReply), so covers and screenshots seen before still
// show offline. Requests that choose their own cache use are left as they are.
class CacheFallbackNetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT

public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;
};
