#include "core/network/cachefallbackreply.h"

#include <QAbstractNetworkCache>
#include <QNetworkAccessManager>

using namespace Qt::StringLiterals;

CacheFallbackReply::CacheFallbackReply(QNetworkAccessManager& manager, const QNetworkRequest& request,
                                       QNetworkReply* network, QObject* parent)
    : QNetworkReply(parent)
    , m_manager(manager) {
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::GetOperation);
    open(QIODevice::ReadOnly);
    follow(network);
}

// The reply it follows is its child and goes with it.
CacheFallbackReply::~CacheFallbackReply() = default;

bool CacheFallbackReply::isUnreachable(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

void CacheFallbackReply::follow(QNetworkReply* source) {
    m_source = source;
    source->setParent(this);
    connect(source, &QNetworkReply::metaDataChanged, this, &CacheFallbackReply::onMetaData);
    connect(source, &QNetworkReply::readyRead, this, &CacheFallbackReply::onReadyRead);
    connect(source, &QNetworkReply::finished, this, &CacheFallbackReply::onFinished);
    connect(source, &QNetworkReply::downloadProgress, this, &CacheFallbackReply::downloadProgress);
}

void CacheFallbackReply::onMetaData() {
    copyMetaData();
}

void CacheFallbackReply::copyMetaData() {
    if (!m_source || m_metaDataCopied)
        return;
    const QVariant status = m_source->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    m_metaDataCopied = true;
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute,
                 m_source->attribute(QNetworkRequest::HttpReasonPhraseAttribute));
    setAttribute(QNetworkRequest::SourceIsFromCacheAttribute, m_fromCache);
    for (const QNetworkReply::RawHeaderPair& header : m_source->rawHeaderPairs())
        setRawHeader(header.first, header.second);
    Q_EMIT metaDataChanged();
}

void CacheFallbackReply::onReadyRead() {
    if (!m_source)
        return;
    copyMetaData();
    m_buffer.append(m_source->readAll());
    Q_EMIT readyRead();
}

void CacheFallbackReply::onFinished() {
    QNetworkReply* source = m_source;
    if (!source)
        return;
    const QNetworkReply::NetworkError error = source->error();
    QAbstractNetworkCache* cache = m_manager.cache();
    if (!m_fromCache && m_buffer.isEmpty() && isUnreachable(error) && cache &&
        cache->metaData(request().url()).isValid()) {
        // The network is out of reach: the same request once more, from the cache alone.
        // A cache without the address answers with a failure of its own; the network's failure
        // is the one to report then.
        m_networkError = error;
        m_networkErrorText = source->errorString();
        QNetworkRequest cached = request();
        cached.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysCache);
        m_fromCache = true;
        m_metaDataCopied = false;
        source->disconnect(this);
        source->deleteLater();
        follow(m_manager.get(cached));
        return;
    }
    copyMetaData();
    m_buffer.append(source->readAll());
    if (error != QNetworkReply::NoError) {
        if (m_fromCache)
            setError(m_networkError, m_networkErrorText);
        else
            setError(error, source->errorString());
        Q_EMIT errorOccurred(this->error());
    }
    setFinished(true);
    Q_EMIT finished();
}

void CacheFallbackReply::abort() {
    if (m_source) {
        m_source->disconnect(this);
        m_source->abort();
    }
    setError(QNetworkReply::OperationCanceledError, u"Operation canceled"_s);
    Q_EMIT errorOccurred(QNetworkReply::OperationCanceledError);
    setFinished(true);
    Q_EMIT finished();
}

qint64 CacheFallbackReply::bytesAvailable() const {
    return m_buffer.size() + QNetworkReply::bytesAvailable();
}

qint64 CacheFallbackReply::readData(char* data, qint64 maxSize) {
    const qint64 count = std::min<qint64>(maxSize, m_buffer.size());
    if (count == 0)
        return isFinished() ? -1 : 0;
    memcpy(data, m_buffer.constData(), static_cast<size_t>(count));
    m_buffer.remove(0, count);
    return count;
}
