#pragma once

#include <QString>
#include <QUrl>

#include <memory>

class QProcess;
class QTemporaryDir;

// A private nginx for tests that need a real static file server: ETag, Content-Length, HEAD,
// 304 on If-None-Match, 206 on Range, and the content types (with charset for texts) of the demo
// content server, whose configuration template demo/nginx.conf.in it shares.
//
// Each instance has its own prefix in a temporary folder (configuration, logs, pid and temp files)
// and its own free port on 127.0.0.1, so tests may run in parallel. nginx runs in the foreground
// as a single process; the destructor stops it.
//
//     NginxServer server(root.path());
//     QVERIFY2(server.start(), qPrintable(server.errorString()));
//     const QUrl catalogue = server.url(u"/content/data/projects.json"_s);
class NginxServer {
public:
    // documentRoot: folder whose tree mirrors the URL paths. extraConfig: directives placed inside
    // the server block, e.g. a "location /slow/ { limit_rate 10k; }"; may be empty.
    explicit NginxServer(const QString& documentRoot, const QString& extraConfig = {});
    ~NginxServer();

    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Writes the configuration, starts nginx on a free port (trying another one when the port
    // was taken meanwhile) and waits until it accepts connections. False on failure, with the
    // reason in errorString() and nginx's own words in errorLog().
    bool start();
    // Stops nginx: SIGTERM, then a kill when it does not exit in time. start() may follow.
    void stop();
    bool isRunning() const;

    QUrl baseUrl() const;                // http://127.0.0.1:PORT, valid after a successful start()
    QUrl url(const QString& path) const; // baseUrl() with the absolute path, e.g. "/content/x.zip"
    quint16 port() const;

    QString errorLog() const;  // contents of nginx's error log so far
    QString accessLog() const; // contents of nginx's access log so far
    QString errorString() const;
    QString prefixPath() const; // nginx's prefix folder (empty before start())

    // Where nginx is installed (it often lives in an sbin folder that is not on PATH); empty when
    // it is not.
    static QString executable();

private:
    bool startOnce(quint16 port, bool& portTaken);
    QString readPrefixFile(const QString& relative) const;

    QString m_documentRoot;
    QString m_extraConfig;
    std::unique_ptr<QTemporaryDir> m_prefix;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_errorString;
};
