// A game's folder checked against its install manifest, on real files: what counts as damaged
// (missing, another size, other bytes of the same size, a folder or a link in a file's place, a
// file that cannot be read), that files the manifest does not list are never opened, the progress
// over the bytes to read, and a cancel.

#include "testfiles.h"

#include "base/exception.h"
#include "core/installation/entryfetcher.h"
#include "core/installation/installverifier.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

quint32 crcOf(const QByteArray& bytes) {
    return static_cast<quint32>(::crc32_z(::crc32(0, nullptr, 0),
                                          reinterpret_cast<const Bytef*>(bytes.constData()),
                                          static_cast<z_size_t>(bytes.size())));
}

// The game as the manifest lists it: the main program, a level and a large data file that takes
// several reads.
const QByteArray program = "program bytes";
const QByteArray level = "level one";
const QByteArray data = QByteArray(3 * InstallVerifier::readBlockSize + 5, 'd');

InstallManifest manifest() {
    InstallManifest listed;
    listed.etag = u"v1"_s;
    listed.files = {{u"game.exe"_s, program.size(), crcOf(program)},
                    {u"data/level.dat"_s, level.size(), crcOf(level)},
                    {u"data/big.pak"_s, data.size(), crcOf(data)}};
    for (const InstallManifest::File& file : listed.files)
        listed.archiveSize += file.size;
    return listed;
}

} // namespace

class InstallVerifierTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_game = m_root->filePath(u"game"_s);
        QVERIFY(TestFiles::write(m_game + u"/game.exe"_s, program));
        QVERIFY(TestFiles::write(m_game + u"/data/level.dat"_s, level));
        QVERIFY(TestFiles::write(m_game + u"/data/big.pak"_s, data));
    }

    void cleanup() {
        // A file made unreadable by a test must not stop the folder's removal.
        QFile::setPermissions(m_game + u"/data/level.dat"_s, QFile::ReadOwner | QFile::WriteOwner);
        m_root.reset();
    }

    void findsWhatIsDamaged_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("damaged");
        QTest::addColumn<qint64>("toRead"); // the bytes of the files whose size is right

        const qint64 all = program.size() + level.size() + data.size();
        QTest::newRow("intact") << u"none"_s << QStringList() << all;
        QTest::newRow("missing") << u"remove level"_s << QStringList{u"data/level.dat"_s}
                                 << all - level.size();
        QTest::newRow("shorter") << u"shorten level"_s << QStringList{u"data/level.dat"_s}
                                 << all - level.size();
        QTest::newRow("same size, other bytes")
            << u"alter level"_s << QStringList{u"data/level.dat"_s} << all;
        QTest::newRow("last byte of a large file")
            << u"alter the end of big"_s << QStringList{u"data/big.pak"_s} << all;
        QTest::newRow("a folder in a file's place")
            << u"folder for level"_s << QStringList{u"data/level.dat"_s} << all - level.size();
        // A link is never followed, not even to an intact copy.
        QTest::newRow("a link to an intact copy")
            << u"link level"_s << QStringList{u"data/level.dat"_s} << all - level.size();
        QTest::newRow("unreadable") << u"lock level"_s << QStringList{u"data/level.dat"_s} << all;
        // What the game wrote itself is its own: not listed, so neither damaged nor read.
        QTest::newRow("unlisted files are left alone") << u"unlisted"_s << QStringList() << all;
        QTest::newRow("every file in the manifest's order")
            << u"remove all"_s << QStringList{u"game.exe"_s, u"data/level.dat"_s, u"data/big.pak"_s}
            << qint64(0);
    }

    void findsWhatIsDamaged() {
        QFETCH(QString, change);
        QFETCH(QStringList, damaged);
        QFETCH(qint64, toRead);
        const QString levelPath = m_game + u"/data/level.dat"_s;
        if (change == u"remove level")
            QVERIFY(QFile::remove(levelPath));
        if (change == u"shorten level")
            QVERIFY(TestFiles::write(levelPath, level.chopped(1)));
        if (change == u"alter level")
            QVERIFY(TestFiles::write(levelPath, QByteArray(level).replace('o', 'O')));
        if (change == u"alter the end of big")
            QVERIFY(TestFiles::write(m_game + u"/data/big.pak"_s, data.chopped(1) + 'x'));
        if (change == u"folder for level") {
            QVERIFY(QFile::remove(levelPath));
            QVERIFY(QDir().mkpath(levelPath));
        }
        if (change == u"link level") {
            QVERIFY(TestFiles::write(m_root->filePath(u"copy.dat"_s), level));
            QVERIFY(QFile::remove(levelPath));
            QVERIFY(QFile::link(m_root->filePath(u"copy.dat"_s), levelPath));
        }
        if (change == u"lock level") {
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            QVERIFY(QFile::setPermissions(levelPath, QFileDevice::Permissions()));
        }
        if (change == u"unlisted") {
            QVERIFY(TestFiles::write(m_game + u"/save.dat"_s, "the player's save"));
            QVERIFY(TestFiles::write(m_game + u"/data/settings.ini"_s, "volume=3"));
        }
        if (change == u"remove all")
            QVERIFY(QDir(m_game).removeRecursively());

        QList<QPair<qint64, qint64>> reports;
        const std::atomic<bool> cancelled = false;
        const QStringList found = InstallVerifier::findDamaged(
            m_game, manifest(),
            [&](qint64 done, qint64 total) {
                reports.append({done, total});
            },
            cancelled);
        QCOMPARE(found, damaged);
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.first(), qMakePair(qint64(0), toRead));
        // Every read is reported against the same total, rising, and none goes past it.
        for (qsizetype i = 1; i < reports.size(); ++i) {
            QCOMPARE(reports[i].second, toRead);
            QVERIFY(reports[i].first > reports[i - 1].first);
            QVERIFY(reports[i].first <= toRead);
        }
        if (change != u"lock level")
            QCOMPARE(reports.last().first, toRead);
    }

    void stopsWhenCancelled() {
        const std::atomic<bool> cancelled = true;
        try {
            InstallVerifier::findDamaged(m_game, manifest(), {}, cancelled);
            QFAIL("a cancelled check should stop");
        } catch (const Exception& failure) {
            QCOMPARE(failure.message(), EntryFetcher::cancelledMessage);
        }
    }

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_game;
};

QTEST_GUILESS_MAIN(InstallVerifierTest)
#include "test_installverifier.moc"
