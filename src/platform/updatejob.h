#pragma once

#include "platform/semanticversion.h"
#include "platform/updatepackage.h"
#include "platform/updater.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <exception>
#include <memory>

// One update check: the feed, and when it names a newer version the download and install of its
// package. It outlives the wait of start-up when it has to, and everything it needs is its own, so
// it may go on after the Updater that started it is gone.
class UpdateJob : public QObject {
    Q_OBJECT

public:
    UpdateJob(Updater::Config config, SemanticVersion current, QUrl feedUrl);
    ~UpdateJob() override;

    // Runs the job to its end; settled() follows either way.
    static QCoro::Task<> run(std::shared_ptr<UpdateJob> job);

    // Nobody waits for the result any more: the job goes on without starting the version.
    void abandon() { m_abandoned = true; }
    // Ends the transfer in flight; the job then fails.
    void cancel();

    bool isSettled() const { return m_settled; }
    const std::exception_ptr& failure() const { return m_failure; }
    // The version the feed names; empty until the feed was read.
    const QString& latestVersion() const { return m_latestVersion; }
    // The folder of the version installed; empty when nothing newer was found.
    const QString& versionFolder() const { return m_versionFolder; }

Q_SIGNALS:
    void settled();

private:
    // Reads the feed and, when it names a newer release that it may offer, installs it.
    QCoro::Task<> check();
    QCoro::Task<QByteArray> fetchFeed();
    // Downloads, verifies, unpacks and marks the version complete; yields its folder.
    QCoro::Task<QString> install();

    Updater::Config m_config;
    SemanticVersion m_current;
    QUrl m_feedUrl;
    UpdatePackage m_package;
    QString m_latestVersion;
    std::unique_ptr<QLockFile> m_lock;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    QString m_versionFolder;
    std::exception_ptr m_failure;
    bool m_settled = false;
    bool m_abandoned = false;
};
