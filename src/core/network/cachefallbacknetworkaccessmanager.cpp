#include "core/network/cachefallbacknetworkaccessmanager.h"

#include "core/network/cachefallbackreply.h"

QNetworkReply* CacheFallbackNetworkAccessManager::createRequest(Operation operation,
                                                                const QNetworkRequest& request,
                                                                QIODevice* outgoingData) {
    QNetworkReply* network = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    const QString scheme = request.url().scheme();
    const bool plainGet = operation == GetOperation && (scheme == u"http" || scheme == u"https") &&
                          !request.attribute(QNetworkRequest::CacheLoadControlAttribute).isValid();
    if (!plainGet || !cache())
        return network;
    return new CacheFallbackReply(*this, request, network, this);
}
