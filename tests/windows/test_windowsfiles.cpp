// Files that another program holds open, which Windows refuses to replace while it holds them: a
// preference or journal write waits for the holder (a reader, a virus scanner) instead of losing the
// write, and leaves the old content whole when the holder keeps it past the limit.

#include "asynctest.h"

#include "platform/atomicfile.h"

#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtConcurrent>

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

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
};

QTEST_GUILESS_MAIN(WindowsFilesTest)
#include "test_windowsfiles.moc"
