#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

class QNetworkAccessManager;

// A reply that asks the network first and, when the network cannot be reached at all (no route,
// refused, name not found, time-out), answers from the disk cache instead, so images seen before
// still show while offline. A server that answers, even with an error, is believed: only a
// network that fails falls back. Without a cached copy the network's failure is passed on.
class CacheFallbackReply : public QNetworkReply {
    Q_OBJECT

public:
    CacheFallbackReply(QNetworkAccessManager& manager, const QNetworkRequest& request, QNetworkReply* network,
                       QObject* parent = nullptr);
    ~CacheFallbackReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

    // The failures after which the cache is asked.
    static bool isUnreachable(QNetworkReply::NetworkError error);

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    void follow(QNetworkReply* source);
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void copyMetaData();

    QNetworkAccessManager& m_manager;
    QPointer<QNetworkReply> m_source;
    QByteArray m_buffer;
    bool m_fromCache = false;
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
    QString m_networkErrorText;
    bool m_metaDataCopied = false;
};
