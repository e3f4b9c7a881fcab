// The records of paused downloads in a temporary folder of the test's own: a record written is
// found again with what its partial file holds, and a record that cannot stand (no partial file
// tied to an entity tag, damaged, oversized, a link, a game id or total that makes no sense) is
// removed instead of shown.

#include "testfiles.h"

#include "core/installation/pauseddownloads.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A record as the launcher writes it.
QByteArray record(const QString& gameId, qint64 total) {
    // For neon-run and 5000 this gives {"gameId":"neon-run","totalBytes":5000}, which is 39 bytes.
    // The id is inserted without JSON escaping, so it must hold no quotes or backslashes.
    return u"{\"gameId\":\"%1\",\"totalBytes\":%2}"_s.arg(gameId).arg(total).toUtf8();
}

} // namespace

class PausedDownloadsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_tmp = m_root->filePath(u"tmp"_s);
        QVERIFY(QDir().mkpath(m_tmp));
        // findAll() takes no folder, so the search is steered through the environment.
        // QDir::tempPath() reads this variable on Unix.
        qputenv("TMPDIR", m_tmp.toLocal8Bit());
        // The archive itself is not created. Its path is the base from which the names of the
        // record and the partial files are formed.
        m_archive = QDir(m_tmp).filePath(u"neon-run.zip"_s);
    }

    void cleanup() { m_root.reset(); }

    void writtenRecordIsFoundWithWhatWasKept() {
        // The size differs from the total of 5000, so a mix-up of the two numbers in the entry
        // would show.
        QVERIFY(TestFiles::write(m_archive + u".abc.part"_s, QByteArray(1234, 'p')));
        QVERIFY(PausedDownloads::write(m_archive, u"neon-run"_s, 5000));
        const QList<PausedDownloads::Entry> found = PausedDownloads::findAll();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().gameId, u"neon-run"_s);
        QCOMPARE(found.first().receivedBytes, qint64(1234));
        QCOMPARE(found.first().totalBytes, qint64(5000));

        // Takes the archive's path, like write(), and not the path of the record.
        PausedDownloads::remove(m_archive);
        QVERIFY(!QFileInfo::exists(PausedDownloads::recordPath(m_archive)));
        QVERIFY(PausedDownloads::findAll().isEmpty());
        // The partial file is the downloader's, not the record's.
        QVERIFY(QFileInfo::exists(m_archive + u".abc.part"_s));
    }

    void keepsOnlyRecordsThatStand_data() {
        QTest::addColumn<QByteArray>("recordBytes");
        QTest::addColumn<QString>("layout");  // what lies beside the record
        QTest::addColumn<qint64>("received"); // -1: the record is removed and nothing is found

        const QByteArray good = record(u"neon-run"_s, 5000);
        QTest::newRow("a partial file tied to a tag") << good << u"tagged"_s << qint64(100);
        // The newest file holds 300 bytes and the older one 100, so neither picking the wrong file
        // nor adding them up to 400 would pass.
        QTest::newRow("the newest partial file counts") << good << u"two tagged"_s << qint64(300);
        QTest::newRow("no partial file") << good << u"none"_s << qint64(-1);
        QTest::newRow("only a partial file without a tag") << good << u"untagged"_s << qint64(-1);
        QTest::newRow("an empty partial file") << good << u"empty"_s << qint64(-1);
        QTest::newRow("a partial file that is a link") << good << u"linked part"_s << qint64(-1);
        // The content is valid and a tagged partial file lies beside it, so being a link is the
        // one reason for refusal.
        QTest::newRow("a record that is a link") << good << u"linked record"_s << qint64(-1);
        QTest::newRow("not JSON") << QByteArray("\x01\xff{{") << u"tagged"_s << qint64(-1);
        QTest::newRow("no game id") << QByteArray("{\"totalBytes\":5}") << u"tagged"_s << qint64(-1);
        QTest::newRow("an empty game id") << record(QString(), 5) << u"tagged"_s << qint64(-1);
        QTest::newRow("a negative total") << record(u"neon-run"_s, -1) << u"tagged"_s << qint64(-1);
        // Spaces after a JSON object are still valid JSON, so the size alone rules this out: 39
        // bytes plus the full limit.
        QTest::newRow("larger than a record can be")
            << good + QByteArray(PausedDownloads::maxRecordBytes, ' ') << u"tagged"_s << qint64(-1);
        // Padded to exactly maxRecordBytes, which shows that the limit itself is still accepted.
        QTest::newRow("just within the size")
            << good + QByteArray(PausedDownloads::maxRecordBytes - good.size(), ' ') << u"tagged"_s
            << qint64(100);
    }

    void keepsOnlyRecordsThatStand() {
        QFETCH(QByteArray, recordBytes);
        QFETCH(QString, layout);
        QFETCH(qint64, received);
        const QString recordPath = PausedDownloads::recordPath(m_archive);
        if (layout == u"linked record") {
            // Kept outside the temporary folder that is searched, so it cannot be found as a
            // record in its own right.
            const QString elsewhere = m_root->filePath(u"elsewhere.paused"_s);
            QVERIFY(TestFiles::write(elsewhere, recordBytes));
            QVERIFY(QFile::link(elsewhere, recordPath));
        } else {
            QVERIFY(TestFiles::write(recordPath, recordBytes));
        }
        if (layout == u"tagged" || layout == u"two tagged" || layout == u"linked record")
            QVERIFY(TestFiles::write(m_archive + u".abc.part"_s, QByteArray(100, 'p')));
        if (layout == u"two tagged") {
            QVERIFY(TestFiles::write(m_archive + u".def.part"_s, QByteArray(300, 'p')));
            // The two files are written moments apart, so their times could be too close to order
            // them. Setting this one back an hour makes the other clearly the newest. The file
            // must be open for setFileTime(), and ReadWrite keeps its 100 bytes.
            QFile older(m_archive + u".abc.part"_s);
            QVERIFY(older.open(QIODevice::ReadWrite));
            QVERIFY(older.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                      QFileDevice::FileModificationTime));
        }
        if (layout == u"untagged")
            QVERIFY(TestFiles::write(m_archive + u".part"_s, QByteArray(100, 'p')));
        // The name carries a tag, but there are no bytes to resume from.
        if (layout == u"empty")
            QVERIFY(TestFiles::write(m_archive + u".abc.part"_s, QByteArray()));
        if (layout == u"linked part") {
            const QString elsewhere = m_root->filePath(u"elsewhere.part"_s);
            // The target has 100 bytes, so the row cannot pass merely because the partial file is
            // empty.
            QVERIFY(TestFiles::write(elsewhere, QByteArray(100, 'p')));
            QVERIFY(QFile::link(elsewhere, m_archive + u".abc.part"_s));
        }

        const QList<PausedDownloads::Entry> found = PausedDownloads::findAll();
        if (received < 0) {
            QVERIFY(found.isEmpty());
            // exists() follows a link and is false when its target is gone, so isSymLink() is
            // needed to notice a link left behind.
            QVERIFY(!QFileInfo(recordPath).exists() && !QFileInfo(recordPath).isSymLink());
            // A link's target is never removed in its place.
            if (layout == u"linked record")
                QVERIFY(QFileInfo::exists(m_root->filePath(u"elsewhere.paused"_s)));
        } else {
            QCOMPARE(found.size(), 1);
            QCOMPARE(found.first().gameId, u"neon-run"_s);
            QCOMPARE(found.first().receivedBytes, received);
            // Every row that is kept uses the same good record, hence the fixed id and total.
            QCOMPARE(found.first().totalBytes, qint64(5000));
            // Looking a record up does not use it up; it stays until it is removed.
            QVERIFY(QFileInfo::exists(recordPath));
        }
    }

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_tmp;
    QString m_archive;
};

QTEST_GUILESS_MAIN(PausedDownloadsTest)
#include "test_pauseddownloads.moc"
