// Files that another program holds open, which Windows refuses to replace while it holds them: a
// preference or journal write waits for the holder (a reader, a virus scanner) instead of losing the
// write, and leaves the old content whole when the holder keeps it past the limit.

#include "asynctest.h"

#include "core/launch/sessionjournal.h"
#include "platform/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtConcurrent>

#include <windows.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class WindowsFilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_path = m_folder->filePath(u"preferences.json"_s);
        QVERIFY(AtomicFile::write(m_path, "old", u"test"_s));
    }

    void aFileHeldForAMomentIsReplacedOnceLetGo() {
        auto holder = std::make_unique<QFile>(m_path);
        QVERIFY(holder->open(QIODevice::ReadOnly));
        const QString path = m_path;
        QFuture<bool> writing =
            QtConcurrent::run([path] { return AtomicFile::write(path, "new", u"test"_s); });
        // The holder lets go a moment later, well within the limit.
        QTimer::singleShot(AtomicFile::replaceRetryLimit / 8, this, [&holder] { holder.reset(); });
        QVERIFY(AsyncTest::waitUntil([&] { return writing.isFinished(); }));
        QVERIFY(!holder);
        QVERIFY(writing.result());
        QCOMPARE(readAll(m_path), QByteArray("new"));
    }

    void aFileHeldPastTheLimitKeepsItsOldContent() {
        QFile holder(m_path);
        QVERIFY(holder.open(QIODevice::ReadOnly));
        const QString path = m_path;
        QFuture<bool> writing =
            QtConcurrent::run([path] { return AtomicFile::write(path, "new", u"test"_s); });
        QVERIFY(AsyncTest::waitUntil([&] { return writing.isFinished(); }));
        QVERIFY(!writing.result());
        holder.close();
        QCOMPARE(readAll(m_path), QByteArray("old"));
    }

    // A journal held without sharing for a moment (as while a save replaces it) is read once let go,
    // not moved aside as unreadable.
    void aJournalHeldForAMomentIsReadOnceLetGo() {
        const QString path = m_folder->filePath(u"playtime-sessions.json"_s);
        SessionJournal::Entry entry;
        entry.gameId = u"neon-run"_s;
        entry.pid = 42;
        entry.startMs = 1000;
        entry.heartbeatMs = 2000;
        const QList<SessionJournal::Entry> entries{entry};
        SessionJournal journal(path);
        QFuture<bool> saving = journal.save(entries);
        QVERIFY(AsyncTest::waitUntil([&] { return saving.isFinished(); }));
        QVERIFY(saving.result());
        HANDLE held = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        QTimer::singleShot(AtomicFile::replaceRetryLimit / 8, this, [&held] {
            CloseHandle(held);
            held = INVALID_HANDLE_VALUE;
        });
        const QList<SessionJournal::Entry> read = AWAIT_TASK(journal.load());
        QCOMPARE(held, INVALID_HANDLE_VALUE);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first().gameId, u"neon-run"_s);
        QCOMPARE(read.first().pid, qint64(42));
        QCOMPARE(QDir(m_folder->path()).entryList({u"*.unreadable-*"_s}, QDir::Files), QStringList{});
    }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
};

QTEST_GUILESS_MAIN(WindowsFilesTest)
#include "test_windowsfiles.moc"
