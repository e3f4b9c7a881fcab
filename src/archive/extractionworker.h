#pragma once

#include "archive/extractionmessage.h"
#include "archive/extractionreply.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ExtractionPort;
class QThread;

// Runs one archive extraction on a thread of its own, which shares nothing with the event loop
// and answers only through queued messages. On the event loop the worker turns them into signals,
// in the order sent: progress() for each fraction, then finished() or failed(), then settled().
// A thread that ends without sending "done" or a failure (a lost worker) settles as a failure.
// Destroying the worker asks a running extraction to stop and waits for its thread.
class ExtractionWorker : public QObject {
    Q_OBJECT

public:
    // The function that runs on the worker thread; it answers through the port.
    using EntryPoint = std::function<void(const ExtractionMessage&, ExtractionPort*)>;

    // An empty entry point means ZipExtraction::extractZipInBackground.
    explicit ExtractionWorker(ExtractionMessage message, EntryPoint entryPoint = {},
                              QObject* parent = nullptr);
    ~ExtractionWorker() override;

    // Starts the worker thread; the replies arrive once the event loop runs. Starts only once.
    void start();

    // Whether "done" or a failure has arrived.
    bool isSettled() const { return m_settled; }
    // The failure the worker settled with, if it failed.
    const std::optional<ExtractionFailure>& failure() const { return m_failure; }

    // Extracts zipPath into outPath (an existing folder) on a worker, without blocking the event
    // loop. onProgress, when given, gets each fraction on the event loop. Completes on "done";
    // throws Exception carrying the worker's failure message otherwise. A top-level entry named
    // `skippedTopLevelName` is left out; setting `cancelled` stops the extraction with a failure.
    static QCoro::Task<> extract(QString zipPath, QString outPath, std::function<void(double)> onProgress,
                                 EntryPoint entryPoint = {}, QString skippedTopLevelName = {},
                                 std::shared_ptr<const std::atomic<bool>> cancelled = {});

    // The message of the failure that stands in for a lost worker.
    static inline const QString lostWorkerMessage = QStringLiteral("A extração terminou sem resultado");

Q_SIGNALS:
    void progress(double fraction);
    void finished();
    void failed(const QString& message, const QString& stackTrace);
    // Emitted once, right after finished() or failed().
    void settled();

private:
    void receive(const ExtractionReply& reply);
    void threadEnded();

    ExtractionMessage m_message;
    EntryPoint m_entryPoint;
    std::unique_ptr<ExtractionPort> m_port;
    std::unique_ptr<QThread> m_thread;
    bool m_settled = false;
    std::optional<ExtractionFailure> m_failure;
};
