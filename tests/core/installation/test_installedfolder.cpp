// What a game's folder tells about itself: the size of its files (links not followed out of it,
// unreadable entries tolerated, read off the caller's thread) and the version recorded at
// installation beside the marker.

#include "core/installation/gamefolders.h"
#include "core/installation/installedfolder.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestInstalledFolder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sizeCountsOnlyTheFolderOwnFiles();
    void missingFolderHasNoSize();
    void largeFolderIsMeasuredOffTheCallingThread();
    void recordedVersion_data();
    void recordedVersion();
};

void TestInstalledFolder::sizeCountsOnlyTheFolderOwnFiles() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString game = root.filePath(u"game"_s);
    const QString outside = root.filePath(u"outside"_s);
    writeFile(game + u"/game.exe"_s, QByteArray(1000, 'x'));
    writeFile(game + u"/data/level1.pak"_s, QByteArray(20'000, 'x'));
    writeFile(game + u"/data/deep/.hidden"_s, QByteArray(5, 'x'));
    writeFile(game + u"/locked.bin"_s, QByteArray(300, 'x'));
    writeFile(game + u"/closed/inside.bin"_s, QByteArray(7, 'x'));
    writeFile(outside + u"/huge.bin"_s, QByteArray(1'000'000, 'x'));
    // Links out of the folder, to a file, to a folder and to the folder itself: none is followed.
    QVERIFY(QFile::link(outside + u"/huge.bin"_s, game + u"/linked.bin"_s));
    QVERIFY(QFile::link(outside, game + u"/linkedFolder"_s));
    QVERIFY(QFile::link(game, game + u"/data/loop"_s));
    QVERIFY(QFile::link(root.filePath(u"gone"_s), game + u"/dangling"_s));
    // A file and a folder that cannot be read still leave the rest measured.
    QVERIFY(QFile::setPermissions(game + u"/locked.bin"_s, QFileDevice::Permissions()));
    QVERIFY(QFile::setPermissions(game + u"/closed"_s, QFileDevice::Permissions()));
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(game + u"/closed"_s,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });

    const InstalledFolder::Facts facts = InstalledFolder::readNow(game);
    QVERIFY(facts.size.has_value());
    // The closed folder's file counts only where the folder can be listed anyway (as root).
    const qint64 own = 1000 + 20'000 + 5 + 300;
    const bool closedListable = !QDir(game + u"/closed"_s).entryList(QDir::Files).isEmpty();
    QCOMPARE(*facts.size, own + (closedListable ? 7 : 0));
}

void TestInstalledFolder::missingFolderHasNoSize() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QCOMPARE(InstalledFolder::readNow(root.filePath(u"absent"_s)).size, std::optional<qint64>());
    writeFile(root.filePath(u"file"_s), "x");
    QCOMPARE(InstalledFolder::readNow(root.filePath(u"file"_s)).size, std::optional<qint64>());
    // A game folder that is itself a link is not measured through it.
    QVERIFY(QDir(root.path()).mkdir(u"real"_s));
    writeFile(root.filePath(u"real/a"_s), QByteArray(10, 'x'));
    QVERIFY(QFile::link(root.filePath(u"real"_s), root.filePath(u"linkedGame"_s)));
    QCOMPARE(InstalledFolder::readNow(root.filePath(u"linkedGame"_s)).size, std::optional<qint64>());
}

void TestInstalledFolder::largeFolderIsMeasuredOffTheCallingThread() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString game = root.filePath(u"game"_s);
    qint64 expected = 0;
    for (int folder = 0; folder < 40; ++folder) {
        QVERIFY(QDir().mkpath(u"%1/assets/%2"_s.arg(game).arg(folder)));
        for (int file = 0; file < 250; ++file) {
            QFile out(u"%1/assets/%2/%3.dat"_s.arg(game).arg(folder).arg(file));
            QVERIFY(out.open(QIODevice::WriteOnly));
            const QByteArray bytes(file % 17 + 1, 'x');
            QCOMPARE(out.write(bytes), bytes.size());
            expected += bytes.size();
        }
    }

    QFuture<InstalledFolder::Facts> measuring = InstalledFolder::read(game);
    // Ten thousand files are not walked before the call returns: the walk runs on a worker.
    QVERIFY(!measuring.isFinished());
    QFutureWatcher<InstalledFolder::Facts> watcher;
    QSignalSpy finished(&watcher, &QFutureWatcher<InstalledFolder::Facts>::finished);
    watcher.setFuture(measuring);
    QVERIFY(finished.wait(60'000));
    QCOMPARE(measuring.result().size, std::optional<qint64>(expected));
}

void TestInstalledFolder::recordedVersion_data() {
    QTest::addColumn<QByteArray>("marker");      // null: no marker
    QTest::addColumn<QString>("recordedTag");    // null: installed before versions were recorded
    QTest::addColumn<QByteArray>("versionFile"); // written as is when not null and no tag is given
    QTest::addColumn<std::optional<QString>>("expected");
    const QByteArray none;
    QTest::newRow("recorded with the marker's tag")
        << QByteArray("abc-123") << u"abc-123"_s << none << std::optional<QString>(u"1.4.2"_s);
    QTest::newRow("installed before versions were recorded")
        << QByteArray("abc-123") << QString() << none << std::optional<QString>();
    QTest::newRow("folder replaced since, another tag")
        << QByteArray("def-456") << u"abc-123"_s << none << std::optional<QString>();
    QTest::newRow("no marker") << none << u"abc-123"_s << none << std::optional<QString>();
    QTest::newRow("a game's own file of that name")
        << QByteArray("abc-123") << QString() << QByteArray("2.0\n") << std::optional<QString>();
    QTest::newRow("tag line without a version")
        << QByteArray("abc-123") << QString() << QByteArray("abc-123\n\n") << std::optional<QString>();
    QTest::newRow("huge file") << QByteArray("abc-123") << QString() << "abc-123\n" + QByteArray(1 << 20, '9')
                               << std::optional<QString>();
}

void TestInstalledFolder::recordedVersion() {
    QFETCH(QByteArray, marker);
    QFETCH(QString, recordedTag);
    QFETCH(QByteArray, versionFile);
    QFETCH(std::optional<QString>, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString game = root.filePath(u"game"_s);
    writeFile(game + u"/game.exe"_s, "MZ");
    if (!recordedTag.isNull())
        InstalledFolder::writeVersion(game, recordedTag, u"1.4.2"_s);
    else if (!versionFile.isNull())
        writeFile(QDir(game).filePath(InstalledFolder::versionFileName), versionFile);
    if (!marker.isNull())
        writeFile(QDir(game).filePath(GameFolders::markerFileName), marker);
    QCOMPARE(InstalledFolder::readNow(game).version, expected);
}

QTEST_GUILESS_MAIN(TestInstalledFolder)
#include "test_installedfolder.moc"
