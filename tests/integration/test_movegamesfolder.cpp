// Moving the games folder on real temporary folders: the holder with the real installation service
// and settings store, a fixed catalogue, and analytics sent to a scripted loopback server. Covers
// the copy of single files, the probe of a new folder, a full move with its progress and event,
// the cases where nothing moves, and a failure in the middle of a move followed by a re-run.

#include "asynctest.h"
#include "core/catalogue/gamefoldername.h"
#include "fakesecurestore.h"
#include "scriptedhttpserver.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "base/json.h"
#include "core/analytics/analyticsservice.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/installation/gameinstallationservice.h"
#include "core/installation/gamestatus.h"
#include "core/installation/movejournal.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/serviceproviders.h"
#include "core/providers/settingsproviders.h"
#include "core/services/securestorageservice.h"
#include "core/services/settingsservice.h"
#include "features/settings/providers/gamefoldercopy.h"
#include "features/settings/providers/moveprogress.h"
#include "features/settings/providers/moveproviders.h"
#include "features/settings/providers/settingsnotifier.h"
#include "platform/filesharedpreferences.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// A game as the test lays it out: catalogue record and the files of its folder (relative path to
// content; the ".etag" marker is added).
struct GameFiles {
    // The id decides the folder: install() passes it to GameFolderName::of, so "beta:2" ends up in
    // "beta_2". The title is what the progress updates show.
    Game game;
    // Keys use "/" and may name folders that do not exist yet, since writeFile creates them. The
    // marker is not in this map, so filesBelow finds one entry more than is listed here.
    QMap<QString, QByteArray> files;
};

// Repeatable content: the same seed gives the same bytes, and the tests use different seeds so
// that two swapped files would not compare equal. The word count is rounded up: 12345 bytes need
// 12345 / 4 + 1 = 3087 words, 12348 bytes, of which the last three are dropped.
QByteArray randomBytes(qsizetype size, quint32 seed) {
    QList<quint32> words(size / 4 + 1);
    QRandomGenerator(seed).fillRange(words.data(), words.size());
    // This constructor copies the bytes, so the result does not depend on the local word list.
    return QByteArray(reinterpret_cast<const char*>(words.constData()), size);
}

// Creates the parent folders first and replaces old content completely. The result is false when a
// folder, the opening or the full write fails, so callers wrap it in QVERIFY.
bool writeFile(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, the same as a file of no bytes. Where existence
// matters, compare the keys from filesBelow or ask QFileInfo.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below a folder (hidden ones too), by path relative to it, with its content.
QMap<QString, QByteArray> filesBelow(const QString& folder) {
    QMap<QString, QByteArray> files;
    // Only files are listed, so an empty folder leaves no entry in the map. The iterator is not
    // told to follow symbolic links, so it does not descend into linked folders and a link back to
    // its own folder cannot trap it.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Relative keys make a map taken below the old folder directly comparable with one taken
        // below the new folder.
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

// The names directly inside a folder, sorted.
QStringList namesIn(const QString& folder) {
    // entryList has its own idea of order, so the names are sorted again by plain character code.
    // Expected lists in the tests must follow that order: ".etag" comes before "b.exe", and
    // "dangling" before "data".
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

// Gives one update as text for failure messages, for example "(Alpha, 1/3, one.dat, 0.5)". The
// numbers are turned into strings because arg() with several arguments takes strings, and it fills
// all places in one pass, so a "%" in a title is left alone.
QString describe(const MoveProgress& p) {
    return u"(%1, %2/%3, %4, %5)"_s.arg(p.currentGame, QString::number(p.currentGameIndex),
                                        QString::number(p.totalGames), p.currentFile,
                                        QString::number(p.fileProgress));
}

// Loading is asked about first, so a value that is loading and also carries an error is recorded
// as "loading".
QString stateName(const SettingsState& value) {
    if (value.isLoading())
        return u"loading"_s;
    if (value.hasError())
        return u"error"_s;
    return u"idle"_s;
}

// Wraps a ready value in the task type that the service's free space operation returns. The
// parameter is taken by value, so it lives in the coroutine's own frame.
QCoro::Task<std::optional<double>> fixedFreeSpace(std::optional<double> mib) {
    co_return mib;
}

// What the progress of one game should show: its title and the names of the files it copies.
struct ExpectedGame {
    QString title;
    // Bare names without folders, including ".etag". The order is free because both sides are
    // sorted before they are compared.
    QStringList fileNames;
};

// Checks a whole move's progress: the empty value, the first game, for each game its files (each
// from 0.0 through ascending fractions to 1.0, in any order, names without folders), the next
// game, and the empty value at the end. Returns what is wrong, or "".
QString progressProblem(const QList<MoveProgress>& seen, const QList<ExpectedGame>& games) {
    const int total = static_cast<int>(games.size());
    // Index of the next update to judge. It moves forward only when an update has been accepted,
    // so after a failed match it still points at the offending one.
    qsizetype at = 0;
    const auto expect = [&](const MoveProgress& wanted) -> QString {
        if (at >= seen.size())
            return u"missing %1 at %2"_s.arg(describe(wanted)).arg(at);
        if (!(seen[at] == wanted))
            return u"at %1: %2 instead of %3"_s.arg(at).arg(describe(seen[at]), describe(wanted));
        ++at;
        return QString();
    };
    // The move publishes this leading empty value itself: the re-run in
    // failureInTheMiddleThenRerunFinishes clears its record beforehand and still expects it first.
    QString problem = expect(MoveProgress::empty());
    // With no games the second update has no title and counts 0 of 0, which is the form
    // noInstalledGame compares directly. The checks on total also keep games[0] from being read in
    // an empty list.
    if (problem.isEmpty())
        problem = expect({total > 0 ? games[0].title : QString(), total > 0 ? 1 : 0, total, QString(), 0.0});
    // A game without files, such as Gamma, skips the inner loop at once, because the update after
    // its title already has an empty file name. Its list of names then stays empty and matches the
    // empty expectation.
    for (int i = 0; i < total && problem.isEmpty(); ++i) {
        QStringList names;
        // An update without a file name ends the current game: it is either the title of the next
        // game or the closing empty value.
        while (at < seen.size() && !seen[at].currentFile.isEmpty()) {
            // Updates are grouped by name alone, so two files of the same name copied one after
            // the other would be read as one. Games checked here therefore need distinct file
            // names, even across their folders.
            const QString name = seen[at].currentFile;
            problem = expect({games[i].title, i + 1, total, name, 0.0});
            double last = 0.0;
            // Takes the fractions in between and stops in front of the first 1.0, which the loop
            // after this one consumes.
            while (problem.isEmpty() && at < seen.size() && seen[at].currentFile == name &&
                   seen[at].fileProgress != 1.0) {
                const MoveProgress& p = seen[at];
                // Equal neighbours are allowed, a step back is not: 0.25, 0.25, 0.5 passes, while
                // 0.5, 0.25 is reported.
                if (p.currentGame != games[i].title || p.currentGameIndex != i + 1 || p.totalGames != total ||
                    p.fileProgress < last || p.fileProgress > 1.0)
                    problem = u"at %1: %2 out of place"_s.arg(at).arg(describe(p));
                last = p.fileProgress;
                ++at;
            }
            // The copy's own last report and the one after it: both 1.0.
            while (problem.isEmpty() && at < seen.size() && seen[at].currentFile == name)
                problem = expect({games[i].title, i + 1, total, name, 1.0});
            // Leaving here keeps the first problem. Going on would reach the comparison of names
            // with an incomplete list and replace the precise message with a misleading one.
            if (!problem.isEmpty())
                return problem;
            names.append(name);
        }
        // Sorting keeps duplicates, so a file that was copied twice shows up twice and fails the
        // comparison.
        names.sort();
        QStringList wanted = games[i].fileNames;
        wanted.sort();
        if (names != wanted)
            return u"game %1 copied %2 instead of %3"_s.arg(games[i].title, names.join(u','),
                                                            wanted.join(u','));
        // Between two games there is one update with the next title and no file. After game 1 of 3
        // (i = 0) that is the second title with index 2 of 3. After the last game the closing
        // empty value follows instead.
        if (i + 1 < total)
            problem = expect({games[i + 1].title, i + 2, total, QString(), 0.0});
    }
    if (problem.isEmpty())
        problem = expect(MoveProgress::empty());
    // Updates after the closing empty value are a fault as well, so the whole list has to be used
    // up.
    if (problem.isEmpty() && at != seen.size())
        problem = u"%1 more updates, first %2"_s.arg(seen.size() - at).arg(describe(seen[at]));
    return problem;
}

} // namespace

class MoveGamesFolderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before every test function and before each data row, so each row gets its
    // own folder, server, settings and container. Both environment variables are set before the
    // analytics service and the container are built.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        qputenv("PAVLORA_DATA_DIR", m_root->filePath(u"data"_s).toLocal8Bit());
        m_old = m_root->filePath(u"old"_s);
        // Only the path is chosen here. The folder is not created, because a move has to cope with
        // a missing target and nothingMoves checks that it still does not exist at the end.
        m_new = m_root->filePath(u"new"_s);
        QVERIFY(QDir().mkpath(m_old));

        // The server already listens when its address goes into the environment, and the service
        // is constructed only after that.
        m_events = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_events->listen());
        qputenv("PAVLORA_ANALYTICS_URL", m_events->url(u"/capture"_s).toString().toUtf8());
        m_analytics = std::make_shared<AnalyticsService>(
            QString(), std::make_unique<QNetworkAccessManager>(),
            std::make_shared<SecureStorageService>(std::make_shared<FakeSecureStore>()));

        // The settings file lies inside the temporary folder, so nothing stored by one test
        // reaches the next.
        const QString preferences = m_root->filePath(u"preferences.json"_s);
        m_settings = std::make_shared<SettingsService>(
            [preferences]() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
                co_return co_await FileSharedPreferences::open(preferences);
            });
        // Stored before the container exists, so the providers find the old folder as the
        // configured path on their first read.
        AWAIT_TASK(m_settings->setInstallationPath(m_old));

        // The catalogue and the free space are held through shared pointers that the container's
        // overrides also hold. A test can therefore fill them after makeContainer() has run, as
        // long as it does so before it asks for a status or starts a move.
        m_catalogue = std::make_shared<QList<Game>>();
        // 243200 MiB / 1024 = 237.5 GiB, the value expected as "free_gb" in the event.
        m_freeMiB = std::make_shared<std::optional<double>>(243200.0);
        makeContainer();
        m_console = std::make_unique<DebugConsole::Capture>();
    }

    // The order matters: listeners go before the container they are registered with, the container
    // before the services handed to it, and the temporary folder last because the others work with
    // files in it. The members not reset here are replaced by the next init().
    void cleanup() {
        m_subscriptions.clear();
        m_console.reset();
        m_container.reset();
        m_analytics.reset();
        m_events.reset();
        m_root.reset();
    }

    // An empty "existing" column means that no file stands at the destination.
    void copyFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<int>("minReports");
        QTest::newRow("empty file") << QByteArray() << QByteArray() << 1;
        // Nothing is written for an empty source, so the 11 old bytes disappear only if the
        // destination is truncated.
        QTest::newRow("empty file over a longer one") << QByteArray() << QByteArray("old content") << 1;
        QTest::newRow("small file") << QByteArray("abc") << QByteArray() << 1;
        // Three bytes over 23: without truncation the last 20 old bytes would remain behind the
        // new content.
        QTest::newRow("shorter over longer")
            << QByteArray("new") << QByteArray("much longer old content") << 1;
        // More than one piece of the copy loop.
        QTest::newRow("several pieces")
            << randomBytes(GameFolderCopy::chunkSize * 2 + 12345, 7) << QByteArray() << 1;
    }

    void copyFile() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, existing);
        QFETCH(int, minReports);
        const QString source = m_root->filePath(u"source.bin"_s);
        // The copy does not create the destination's folder, as the "noparent" row of
        // copyFileFailures shows. The test makes "out" itself, through writeFile or with mkpath.
        const QString destination = m_root->filePath(u"out/destination.bin"_s);
        QVERIFY(writeFile(source, content));
        if (!existing.isEmpty())
            QVERIFY(writeFile(destination, existing));
        else
            QVERIFY(QDir().mkpath(QFileInfo(destination).path()));
        QList<double> reports;
        AWAIT_TASK(GameFolderCopy::copyFileWithProgress(source, destination,
                                                        [&](double fraction) { reports.append(fraction); }));
        QCOMPARE(readFile(destination), content);
        QCOMPARE(QFileInfo(destination).size(), content.size());
        // Also guards the calls of last() and first() below, which must not be made on an empty
        // list. Even an empty file has to give one report.
        QVERIFY2(reports.size() >= minReports, qPrintable(QString::number(reports.size())));
        QCOMPARE(reports.last(), 1.0);
        // Ascending order, a last value of 1.0 and a first value of at least 0.0 together keep
        // every report within 0.0 to 1.0.
        QVERIFY(std::is_sorted(reports.begin(), reports.end()));
        QVERIFY(reports.first() >= 0.0);
    }

    // The start of the message tells which side failed: "ler" for the source, "escrever" for the
    // destination.
    void copyFileFailures_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("messageStart");
        QTest::newRow("missing source") << u"missing"_s << u"Não foi possível ler "_s;
        QTest::newRow("folder where the copy goes") << u"folder"_s << u"Não foi possível escrever "_s;
        QTest::newRow("destination's folder missing") << u"noparent"_s << u"Não foi possível escrever "_s;
    }

    void copyFileFailures() {
        QFETCH(QString, situation);
        QFETCH(QString, messageStart);
        const QString source = m_root->filePath(u"source.bin"_s);
        QString destination = m_root->filePath(u"destination.bin"_s);
        if (situation != u"missing")
            QVERIFY(writeFile(source, "content"));
        // Creates a folder under the very name the copy wants to use for its file, so the
        // destination cannot be opened for writing.
        if (situation == u"folder")
            QVERIFY(QDir().mkpath(destination));
        if (situation == u"noparent")
            destination = m_root->filePath(u"nowhere/destination.bin"_s);
        QList<double> reports;
        try {
            AWAIT_TASK(GameFolderCopy::copyFileWithProgress(
                source, destination, [&](double fraction) { reports.append(fraction); }));
            QFAIL("the copy should fail");
        } catch (const Exception& failure) {
            QVERIFY2(failure.message().startsWith(messageStart), qPrintable(failure.message()));
        }
        // A copy that cannot open one of its files must fail before it reports anything, otherwise
        // the interface would show progress for a file that was never begun.
        QVERIFY(reports.isEmpty());
    }

    // The copy runs on a worker: the call returns before the file is copied, the event loop keeps
    // turning meanwhile, and the progress is thinned to about 30 reports a second.
    void copyRunsOffTheEventLoop() {
        // 64 MiB make the copy last long enough to be seen still running when the call returns.
        const QString source = m_root->filePath(u"large.bin"_s);
        QVERIFY(writeFile(source, randomBytes(64 * 1024 * 1024, 3)));
        QList<double> reports;
        QElapsedTimer elapsed;
        elapsed.start();
        QCoro::Task<> copying = GameFolderCopy::copyFileWithProgress(
            source, m_root->filePath(u"copy.bin"_s), [&](double fraction) { reports.append(fraction); });
        // QCoro tasks start at the call, not when they are awaited. If the copying were done on
        // this thread, the task would already be finished here.
        QVERIFY(!copying.isReady());
        bool turned = false;
        // A zero timer fires only when the event loop runs, so the flag shows that waiting for the
        // copy left the loop free.
        QTimer::singleShot(0, [&turned]() { turned = true; });
        AWAIT_TASK(std::move(copying));
        // Read before the two files are loaded for comparison, so that time does not loosen the
        // limit on reports. For 100 ms the limit is 100 / 30 + 2 = 5 reports, with integer
        // division.
        const qint64 ms = elapsed.elapsed();
        QVERIFY(turned);
        QCOMPARE(readFile(m_root->filePath(u"copy.bin"_s)), readFile(source));
        QCOMPARE(reports.last(), 1.0);
        // One report per interval at most (timers may fire a little early), plus the final one.
        QVERIFY2(reports.size() <= ms / 30 + 2,
                 qPrintable(u"%1 reports in %2 ms"_s.arg(reports.size()).arg(ms)));
    }

    void hasWriteAccess_data() {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("folderAfterwards");
        QTest::newRow("existing folder") << u"old"_s << true << true;
        QTest::newRow("missing folders are created") << u"a/b/c"_s << true << true;
        // A folder cannot be made below "file.txt" because that is a regular file, so the probe
        // fails on every platform and even for an administrator.
        QTest::newRow("below a regular file") << u"file.txt/games"_s << false << false;
    }

    void hasWriteAccess() {
        QFETCH(QString, relativePath);
        QFETCH(bool, writable);
        QFETCH(bool, folderAfterwards);
        // Written for every row, though only the last one uses it as an obstacle.
        QVERIFY(writeFile(m_root->filePath(u"file.txt"_s), "x"));
        const QString path = m_root->filePath(relativePath);
        QCOMPARE(AWAIT_TASK(SettingsNotifier::hasWriteAccess(path)), writable);
        // The probe creates missing folders and leaves them in place, which matters for the row
        // "target inside a game's folder" in nothingMoves.
        QCOMPARE(QFileInfo(path).isDir(), folderAfterwards);
        // The probe writes a file of its own to find out whether writing works, and that file has
        // to be gone afterwards.
        if (folderAfterwards)
            QVERIFY(namesIn(path).filter(u".write_test_"_s).isEmpty());
        // A refusal is logged exactly once with its path and reason, and a success logs nothing.
        const QStringList refusals = m_console->lines().filter(u"Sem permissão de escrita em "_s);
        QCOMPARE(refusals.size(), writable ? 0 : 1);
        if (!writable)
            QVERIFY2(refusals.first().startsWith(u"Sem permissão de escrita em %1: Exception: "_s.arg(path)),
                     qPrintable(refusals.first()));
    }

    // The input is in MiB and the text in GiB. Whole numbers keep a ".0", and other values show
    // the digits needed to read the same number back: 1 / 1024 gives "0.0009765625". An unmeasured
    // space reads the same as no space.
    void freeSpaceText_data() {
        QTest::addColumn<bool>("measured");
        QTest::addColumn<double>("mib");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing measured") << false << 0.0 << u"0.0"_s;
        QTest::newRow("nothing free") << true << 0.0 << u"0.0"_s;
        QTest::newRow("whole GiB") << true << 1024.0 << u"1.0"_s;
        QTest::newRow("half") << true << 243200.0 << u"237.5"_s;
        QTest::newRow("one MiB") << true << 1.0 << u"0.0009765625"_s;
        QTest::newRow("a third") << true << 1024.0 / 3.0 << u"0.3333333333333333"_s;
        QTest::newRow("large") << true << 1024.0 * 123456789.0 << u"123456789.0"_s;
    }

    void freeSpaceText() {
        QFETCH(bool, measured);
        QFETCH(double, mib);
        QFETCH(QString, text);
        const std::optional<double> free = measured ? std::optional<double>(mib) : std::nullopt;
        QCOMPARE(SettingsNotifier::freeGbText(free), text);
        // Checks the table itself: the expected text has to stand for the number in the row, so a
        // mistyped row fails too.
        QCOMPARE(text.toDouble(), measured ? mib / 1024.0 : 0.0);
    }

    // Installed games move with every file; what is not theirs stays; every status is worked out
    // again under the new folder.
    void movesTheInstalledGames() {
        // A mix of sizes and depths. The empty save four folders down shows that folders are
        // created even for a file without content.
        const GameFiles alpha{game(u"alpha"_s, u"Alpha"_s),
                              {{u"Alpha.exe"_s, randomBytes(300'000, 1)},
                               {u"data/levels/one.dat"_s, randomBytes(70'000, 2)},
                               {u"data/levels/two.dat"_s, QByteArray("two")},
                               {u"data/empty.cfg"_s, QByteArray()},
                               {u"saves/deep/er/still/empty.sav"_s, QByteArray()}}};
        // The id's ":" becomes "_" in the folder name.
        const GameFiles beta{game(u"beta:2"_s, u"Beta 2"_s),
                             {{u"Beta.exe"_s, randomBytes(GameFolderCopy::chunkSize + 5, 3)},
                              {u"readme.txt"_s, QByteArray("hello")}}};
        // Installed when the statuses were read, gone by the time of the move.
        const GameFiles gamma{game(u"gamma"_s, u"Gamma"_s), {{u"g.exe"_s, QByteArray("g")}}};
        const Game delta = game(u"delta"_s, u"Delta"_s); // never installed
        install(m_old, alpha);
        install(m_old, beta);
        install(m_old, gamma);
        // These belong to no catalogue game. They have to stay, which also means that the old
        // games folder itself must not be removed.
        QVERIFY(writeFile(m_old + u"/mods/mod.txt"_s, "mine"));
        QVERIFY(writeFile(m_old + u"/notes.txt"_s, "notes"));
        *m_catalogue = {alpha.game, delta, beta.game, gamma.game};
        // Asking now settles gamma's status while its folder still exists. The move then goes by
        // that status: it announces Gamma as the third of three games and copies nothing for it,
        // while Delta is not counted.
        QCOMPARE(statusOf(gamma.game), GameStatus::installed);
        QCOMPARE(statusOf(delta), GameStatus::notInstalled);
        QVERIFY(QDir(m_old + u"/gamma"_s).removeRecursively());
        const QMap<QString, QByteArray> alphaFiles = filesBelow(m_old + u"/alpha"_s);
        const QMap<QString, QByteArray> betaFiles = filesBelow(m_old + u"/beta_2"_s);
        // Five listed files and the marker. This also shows that hidden files are part of the maps
        // compared below.
        QCOMPARE(alphaFiles.size(), 6);
        // A game's program must still start after the move.
        QVERIFY(
            QFile::setPermissions(m_old + u"/alpha/Alpha.exe"_s,
                                  QFile::permissions(m_old + u"/alpha/Alpha.exe"_s) | QFileDevice::ExeOwner));

        // Both recorders have to be attached before the move starts, or its first updates would be
        // missed.
        const auto progress = recordProgress();
        const auto states = recordStates();
        const std::optional<QString> result = AWAIT_TASK(notifier().updateInstallationPath(m_new));
        // An empty optional means success; a failure or a refusal returns the text to show.
        QCOMPARE(result, std::optional<QString>());

        QCOMPARE(*states, (QStringList{u"loading"_s, u"idle"_s}));
        // Nothing else may appear in the target: no folder for gamma and no leftover of the write
        // probe.
        QCOMPARE(namesIn(m_new), (QStringList{u"alpha"_s, u"beta_2"_s}));
        QCOMPARE(filesBelow(m_new + u"/alpha"_s), alphaFiles);
        QCOMPARE(filesBelow(m_new + u"/beta_2"_s), betaFiles);
        QVERIFY(QFileInfo(m_new + u"/alpha/saves/deep/er/still"_s).isDir());
        QVERIFY(QFileInfo(m_new + u"/alpha/Alpha.exe"_s).isExecutable());
        // Permissions are carried over file by file. Without this check, a copy that made
        // everything executable would pass as well.
        QVERIFY(!QFileInfo(m_new + u"/alpha/data/levels/two.dat"_s).isExecutable());
        QCOMPARE(namesIn(m_old), (QStringList{u"mods"_s, u"notes.txt"_s}));
        QCOMPARE(readFile(m_old + u"/mods/mod.txt"_s), QByteArray("mine"));
        // The stored setting and the provider's value are checked separately, since one could
        // change without the other.
        QCOMPARE(AWAIT_TASK(m_settings->getInstallationPath()), m_new);
        QCOMPARE(AWAIT_TASK(m_container->future(installationPathProvider)), m_new);

        // Games are expected in catalogue order, with Delta left out because it was not installed.
        const QString problem = progressProblem(
            *progress,
            {{u"Alpha"_s,
              {u"Alpha.exe"_s, u"one.dat"_s, u"two.dat"_s, u"empty.cfg"_s, u"empty.sav"_s, u".etag"_s}},
             {u"Beta 2"_s, {u"Beta.exe"_s, u"readme.txt"_s, u".etag"_s}},
             {u"Gamma"_s, {}}});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        // Every catalogue game's status is worked out again, now under the new folder.
        QCOMPARE(statusOf(alpha.game), GameStatus::installed);
        QCOMPARE(statusOf(beta.game), GameStatus::installed);
        QCOMPARE(statusOf(gamma.game), GameStatus::notInstalled);
        QCOMPARE(statusOf(delta), GameStatus::notInstalled);

        // The move does not wait for the event to be delivered, so its result can be there first.
        // The extra 100 ms give a wrongly sent second event time to arrive.
        QVERIFY(AsyncTest::waitUntil([&] { return !m_events->requests().isEmpty(); }));
        QTest::qWait(100);
        QCOMPARE(m_events->requests().size(), 1);
        const Json::Document event = Json::parse(m_events->requests().first().body);
        QCOMPARE(Json::toString(*Json::member(event, "event")), u"InstallationPathChanged"_s);
        const Json::Value* properties = Json::member(event, "properties");
        QVERIFY(properties);
        QCOMPARE(Json::toString(*Json::member(*properties, "new_path")), m_new);
        // The free space is sent as JSON text, not as a number, so the type is checked besides the
        // value.
        QVERIFY(Json::member(*properties, "free_gb")->IsString());
        QCOMPARE(Json::toString(*Json::member(*properties, "free_gb")), u"237.5"_s);
        QVERIFY(m_console->lines().filter(u"Erro ao mover jogos"_s).isEmpty());
    }

    void noInstalledGame() {
        *m_catalogue = {game(u"alpha"_s, u"Alpha"_s)};
        *m_freeMiB = std::nullopt;
        const auto progress = recordProgress();
        const std::optional<QString> result = AWAIT_TASK(notifier().updateInstallationPath(m_new));
        QCOMPARE(result, std::optional<QString>());
        // Even without games the move shows its start and end, and the setting still changes to
        // the new folder.
        QCOMPARE(*progress,
                 (QList<MoveProgress>{
                     MoveProgress::empty(), {QString(), 0, 0, QString(), 0.0}, MoveProgress::empty()}));
        QCOMPARE(AWAIT_TASK(m_settings->getInstallationPath()), m_new);
        QVERIFY(AsyncTest::waitUntil([&] { return !m_events->requests().isEmpty(); }));
        const Json::Document event = Json::parse(m_events->requests().first().body);
        QCOMPARE(Json::toString(*Json::member(*Json::member(event, "properties"), "free_gb")), u"0.0"_s);
    }

    // The target is a keyword that the test turns into a path, because the temporary folder is not
    // known yet when the rows are built. The state column is the one that follows "loading".
    void nothingMoves_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("resultStart");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("eventSent");
        // The row runs on every platform, so paths that differ only in letter case count as one
        // folder even where the file system tells them apart.
        QTest::newRow("same folder, other letter case") << u"upper"_s << QString() << u"idle"_s << false;
        QTest::newRow("same folder, trailing separator") << u"slash"_s << QString() << u"idle"_s << false;
        QTest::newRow("same folder through a link") << u"link"_s << QString() << u"idle"_s << false;
        // An unusable folder is a refusal, not an error: the message is returned, but the state
        // goes back to idle and no event is sent.
        QTest::newRow("target below a regular file")
            << u"file"_s << SettingsNotifier::invalidPathMessage << u"idle"_s << false;
        // Here the event goes out although the move then fails, so it does not prove that any game
        // was moved.
        QTest::newRow("target inside a game's folder")
            << u"inside"_s << u"Ocorreu um erro ao mover os jogos: Exception: A pasta "_s << u"error"_s
            << true;
    }

    void nothingMoves() {
        QFETCH(QString, target);
        QFETCH(QString, resultStart);
        QFETCH(QString, state);
        QFETCH(bool, eventSent);
        const GameFiles alpha{game(u"alpha"_s, u"Alpha"_s), {{u"a.exe"_s, QByteArray("a")}}};
        const GameFiles beta{game(u"beta"_s, u"Beta"_s), {{u"b.exe"_s, QByteArray("b")}}};
        install(m_old, alpha);
        install(m_old, beta);
        *m_catalogue = {alpha.game, beta.game};
        // Taken before the move, to show afterwards that no file was changed, added or lost in the
        // old folder.
        const QMap<QString, QByteArray> before = filesBelow(m_old);

        QString newPath;
        if (target == u"upper")
            newPath = m_old.toUpper();
        else if (target == u"slash")
            newPath = m_old + u"/"_s;
        else if (target == u"link") {
#ifdef Q_OS_WIN
            QSKIP("QFile::link makes a shortcut (.lnk) on Windows, which is no folder");
#endif
            newPath = m_root->filePath(u"link"_s);
            QVERIFY(QFile::link(m_old, newPath));
        } else if (target == u"file") {
            QVERIFY(writeFile(m_root->filePath(u"file.txt"_s), "x"));
            newPath = m_root->filePath(u"file.txt/games"_s);
        } else if (target == u"inside") {
            // The target lies in the folder of the second game. Alpha, which comes first in the
            // catalogue, must stay in place too.
            newPath = m_old + u"/beta/moved"_s;
        }

        const auto progress = recordProgress();
        const auto states = recordStates();
        const std::optional<QString> result = AWAIT_TASK(notifier().updateInstallationPath(newPath));
        if (resultStart.isEmpty())
            QCOMPARE(result, std::optional<QString>());
        else
            QVERIFY2(result && result->startsWith(resultStart), qPrintable(result.value_or(u"(nothing)"_s)));
        QCOMPARE(*states, (QStringList{u"loading"_s, state}));
        // last() needs at least one update, so every row relies on the empty value being published
        // even when nothing is moved.
        QCOMPARE(progress->last(), MoveProgress::empty());
        QCOMPARE(AWAIT_TASK(m_settings->getInstallationPath()), m_old);
        QCOMPARE(filesBelow(m_old), before);
        QCOMPARE(namesIn(m_old), (QStringList{u"alpha"_s, u"beta"_s}));
        // In the "inside" row the write probe has already created "moved". It is an empty folder,
        // so the comparison of files above does not see it and it has to be expected by name.
        QCOMPARE(namesIn(m_old + u"/beta"_s),
                 (QStringList{u".etag"_s, u"b.exe"_s}) +
                     (target == u"inside" ? QStringList{u"moved"_s} : QStringList{}));
        QVERIFY(!QFileInfo::exists(m_new));
        // The event goes out on its own; a busy machine may take a while to send it.
        if (eventSent)
            QVERIFY(AsyncTest::waitUntil([this] { return !m_events->requests().isEmpty(); }));
        else
            QTest::qWait(100);
        QCOMPARE(m_events->requests().size(), eventSent ? 1 : 0);
    }

    // The marker is the last file of a game to be copied, wherever the listing puts it: a copy
    // cut off before its end is never taken for an installed game.
    void theMarkerIsCopiedLast() {
        // With 40 other files it is unlikely that a folder listing puts the marker last by chance,
        // and a listing sorted by name would put it first.
        GameFiles many{game(u"many"_s, u"Many"_s), {}};
        for (int i = 0; i < 40; ++i)
            many.files.insert(u"file%1.dat"_s.arg(i), QByteArray::number(i));
        install(m_old, many);
        *m_catalogue = {many.game};
        const auto progress = recordProgress();
        QCOMPARE(AWAIT_TASK(notifier().updateInstallationPath(m_new)), std::optional<QString>());
        // Each file gives several updates with the same name, so repeated neighbours are folded
        // into one entry. The result is the order of copying: 40 files and the marker make 41.
        QStringList copied;
        for (const MoveProgress& p : std::as_const(*progress))
            if (!p.currentFile.isEmpty() && (copied.isEmpty() || copied.last() != p.currentFile))
                copied.append(p.currentFile);
        QCOMPARE(copied.size(), 41);
        QCOMPARE(copied.last(), u".etag"_s);
    }

    // Links inside a game's folder are copied as links with the same target: a link to the folder
    // itself does not make the copy grow without end, a link to a folder elsewhere brings none of
    // its files along, and removing the old folder leaves what the links lead to alone.
    void linksAreMovedAsLinks() {
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes a shortcut file on Windows, not a link the file system follows");
#endif
        const GameFiles linked{
            game(u"linked"_s, u"Linked"_s),
            {{u"game.exe"_s, QByteArray("run")}, {u"data/level.dat"_s, QByteArray("level")}}};
        install(m_old, linked);
        const QString outside = m_root->filePath(u"outside"_s);
        QVERIFY(writeFile(outside + u"/precious.txt"_s, "precious"));
        const QString folder = m_old + u"/linked"_s;
        // The four links cover a link to the folder itself, an absolute link to a folder outside,
        // a relative link to a file of the game and a link whose target does not exist.
        QVERIFY(QFile::link(u"."_s, folder + u"/loop"_s));
        QVERIFY(QFile::link(outside, folder + u"/outside"_s));
        QVERIFY(QFile::link(u"data/level.dat"_s, folder + u"/level"_s));
        QVERIFY(QFile::link(u"missing"_s, folder + u"/dangling"_s));
        *m_catalogue = {linked.game};

        const std::optional<QString> result = AWAIT_TASK(notifier().updateInstallationPath(m_new));
        QCOMPARE(result, std::optional<QString>());
        const QString moved = m_new + u"/linked"_s;
        QCOMPARE(namesIn(moved), (QStringList{u".etag"_s, u"dangling"_s, u"data"_s, u"game.exe"_s, u"level"_s,
                                              u"loop"_s, u"outside"_s}));
        for (const auto& [name, target] :
             {std::pair{u"loop"_s, u"."_s}, std::pair{u"outside"_s, outside},
              std::pair{u"level"_s, u"data/level.dat"_s}, std::pair{u"dangling"_s, u"missing"_s}}) {
            // symlink_status looks at the link and not at what it leads to. Following it would
            // fail for "dangling" and would describe a folder for "loop".
            const std::filesystem::path link(QFile::encodeName(moved + u'/' + name).toStdString());
            QVERIFY2(std::filesystem::is_symlink(std::filesystem::symlink_status(link)), qPrintable(name));
            // The stored target text must be unchanged, so a relative link stays relative and
            // leads to the files of the new folder.
            QCOMPARE(QString::fromStdString(std::filesystem::read_symlink(link).string()), target);
        }
        // Read through the moved link. The old folder is already gone, as the next check shows, so
        // the content can only come from the new copy.
        QCOMPARE(readFile(moved + u"/level"_s), QByteArray("level"));
        QVERIFY(!QFileInfo::exists(folder));
        // Removing the old game folder must delete the link and not go through it.
        QCOMPARE(readFile(outside + u"/precious.txt"_s), QByteArray("precious"));
        QCOMPARE(statusOf(linked.game), GameStatus::installed);
    }

    // The second of three games cannot be copied (a folder stands where one of its files goes):
    // the move is undone, so every game stays complete in the old folder that the setting still
    // names, the copy of the first is gone and nothing is taken for installed in the new folder.
    // Once the obstacle is gone, the same change moves all three.
    void failureInTheMiddleThenRerunFinishes() {
        const GameFiles first{game(u"first"_s, u"First"_s),
                              {{u"one.exe"_s, randomBytes(100'000, 11)}, {u"lib/x.dll"_s, QByteArray("x")}}};
        const GameFiles second{game(u"second"_s, u"Second"_s),
                               {{u"two.exe"_s, randomBytes(200'000, 12)},
                                {u"data/blocked.pak"_s, randomBytes(50'000, 13)},
                                {u"data/empty.txt"_s, QByteArray()}}};
        const GameFiles third{game(u"third"_s, u"Third"_s), {{u"three.exe"_s, randomBytes(10'000, 14)}}};
        install(m_old, first);
        install(m_old, second);
        install(m_old, third);
        *m_catalogue = {first.game, second.game, third.game};
        const QMap<QString, QByteArray> firstFiles = filesBelow(m_old + u"/first"_s);
        const QMap<QString, QByteArray> secondFiles = filesBelow(m_old + u"/second"_s);
        const QMap<QString, QByteArray> thirdFiles = filesBelow(m_old + u"/third"_s);
        // The obstacle is a folder with the name of one of the second game's files. The folder
        // inside keeps it from being empty, so it cannot be cleared away by a plain removal of
        // empty folders.
        const QString obstacle = m_new + u"/second/data/blocked.pak"_s;
        QVERIFY(QDir().mkpath(obstacle + u"/inside"_s));

        const auto progress = recordProgress();
        const auto states = recordStates();
        const std::optional<QString> failed = AWAIT_TASK(notifier().updateInstallationPath(m_new));
        // Checked before the text is used, because an empty optional must not be dereferenced.
        QVERIFY(failed);
        // The same exception text is expected in three places: behind an introduction in the
        // returned message, bare in the error state, and behind another introduction in the
        // console.
        const QString errorStart = u"Exception: Não foi possível escrever %1: "_s.arg(obstacle);
        QVERIFY2(failed->startsWith(u"Ocorreu um erro ao mover os jogos: "_s + errorStart),
                 qPrintable(*failed));
        QCOMPARE(*states, (QStringList{u"loading"_s, u"error"_s}));
        // Used only up to the checks below; the second change further down gives the notifier a
        // new state.
        const SettingsState& errorState = m_container->read(settingsNotifierProvider);
        QVERIFY(errorState.error().text.startsWith(errorStart));
        QVERIFY(!errorState.error().stackTrace.isEmpty());
        QVERIFY_THROWS_EXCEPTION(Exception, errorState.error().rethrow());
        const QStringList errorLines = m_console->lines().filter(u"Erro ao mover jogos: "_s);
        QCOMPARE(errorLines.size(), 1);
        QVERIFY(errorLines.first().startsWith(u"Erro ao mover jogos: "_s + errorStart));
        // The console entry holds the message on its first line and the stack trace after it.
        // section with start 1 returns everything behind the first line break.
        QCOMPARE(errorLines.first().section(u'\n', 1), errorState.error().stackTrace);
        QCOMPARE(progress->last(), MoveProgress::empty());
        // The move reached the second game and stopped there, so the third was never announced.
        QVERIFY(progress->contains(MoveProgress{u"Second"_s, 2, 3, QString(), 0.0}));
        QVERIFY(!progress->contains(MoveProgress{u"Third"_s, 3, 3, QString(), 0.0}));

        // The first game had been copied completely before the failure, so this is the undoing
        // itself: its old folder is whole and its copy is gone.
        QCOMPARE(filesBelow(m_old + u"/first"_s), firstFiles);
        QVERIFY(!QFileInfo::exists(m_new + u"/first"_s));
        QCOMPARE(filesBelow(m_old + u"/second"_s), secondFiles);
        // The folder that stood there before the move is not the move's to remove; its partial
        // copy has no marker.
        QVERIFY(QFileInfo(obstacle).isDir());
        QVERIFY(!QFileInfo::exists(m_new + u"/second/.etag"_s));
        QCOMPARE(filesBelow(m_old + u"/third"_s), thirdFiles);
        QVERIFY(!QFileInfo::exists(m_new + u"/third"_s));
        QCOMPARE(AWAIT_TASK(m_settings->getInstallationPath()), m_old);
        QCOMPARE(AWAIT_TASK(m_container->future(installationPathProvider)), m_old);

        // The journal lies in the data folder that init() put into the environment. It must be
        // gone once the move is undone, since nothing is left to recover.
        QVERIFY(!QFileInfo::exists(MoveJournal::filePath(m_root->filePath(u"data"_s))));

        // The same change again, the obstacle gone: the partial copy of the second is
        // overwritten, the setting is stored.
        QVERIFY(QDir(obstacle).removeRecursively());
        // Seven bytes stand where the 200,000 bytes of the real file belong, as after a copy that
        // was cut off.
        QVERIFY(writeFile(m_new + u"/second/two.exe"_s, "partial"));
        // The recorders stay subscribed and would append to the old entries, while the checks
        // below expect one move from its beginning.
        progress->clear();
        states->clear();
        const std::optional<QString> rerun = AWAIT_TASK(notifier().updateInstallationPath(m_new));
        QCOMPARE(rerun, std::optional<QString>());
        QCOMPARE(*states, (QStringList{u"loading"_s, u"idle"_s}));
        QCOMPARE(filesBelow(m_new + u"/first"_s), firstFiles);
        QCOMPARE(filesBelow(m_new + u"/second"_s), secondFiles);
        QCOMPARE(filesBelow(m_new + u"/third"_s), thirdFiles);
        QVERIFY(namesIn(m_old).isEmpty());
        QCOMPARE(AWAIT_TASK(m_settings->getInstallationPath()), m_new);
        const QString problem = progressProblem(
            *progress, {{u"First"_s, {u"one.exe"_s, u"x.dll"_s, u".etag"_s}},
                        {u"Second"_s, {u"two.exe"_s, u"blocked.pak"_s, u"empty.txt"_s, u".etag"_s}},
                        {u"Third"_s, {u"three.exe"_s, u".etag"_s}}});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(statusOf(first.game), GameStatus::installed);
        QCOMPARE(statusOf(third.game), GameStatus::installed);
        // One event for the failed change and one for the second, because a failure does not hold
        // the event back.
        QVERIFY(AsyncTest::waitUntil([&] { return m_events->requests().size() == 2; }));
    }

private:
    // Builds the container from the services made in init(), so it has to run after them. The
    // lambdas capture local copies of the shared pointers and not the test object.
    void makeContainer() {
        const auto catalogue = m_catalogue;
        const auto freeMiB = m_freeMiB;
        // Everything is the platform's real implementation except the free space, which would
        // otherwise differ from machine to machine.
        GameInstallationService::Operations operations = GameInstallationService::Operations::platform();
        // The value is read on each call, so noInstalledGame can still change it after the
        // container is built.
        operations.freeSpaceMiB = [freeMiB](QString) { return fixedFreeSpace(*freeMiB); };
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_analytics),
            settingsServiceProvider.overrideWithValue(m_settings),
            playtimeTrackerProvider.overrideWithValue(nullptr),
            gamesProvider.overrideWith([catalogue](state::Ref) -> QCoro::Task<QList<Game>> {
                // A copy: QCoro moves from any non-const lvalue given to co_return.
                const QList<Game> current = *catalogue;
                co_return current;
            }),
            gameInstallationServiceProvider.overrideWith([operations](state::Ref& ref) {
                // The folder comes from the configured path and not from m_old, so statuses asked
                // for after a move are worked out under the new folder.
                return std::make_shared<GameInstallationService>(
                    analyticsFrom(ref), configuredInstallationPath(ref), nullptr, operations);
            }),
        });
    }

    SettingsNotifier& notifier() {
        return m_container->notifier(settingsNotifierProvider);
    }

    static Game game(const QString& id, const QString& title) {
        return Game(Game::Data{.id = id, .title = title});
    }

    // Lays a game out as an installed one: its files below the folder derived from its id, and
    // then the marker, without which it would not count as installed.
    static void install(const QString& gamesFolder, const GameFiles& game) {
        const QString folder = QDir(gamesFolder).filePath(GameFolderName::of(game.game.id()));
        for (auto it = game.files.constBegin(); it != game.files.constEnd(); ++it)
            QVERIFY(writeFile(QDir(folder).filePath(it.key()), it.value()));
        QVERIFY(writeFile(QDir(folder).filePath(u".etag"_s), "v1"));
    }

    GameStatus statusOf(const Game& game) {
        return AWAIT_TASK(m_container->future(gameStatusProvider(game)));
    }

    // The list is shared between the listener and the test, and the subscription is kept until
    // cleanup(). An update that arrives after the test function has returned still finds a valid
    // list.
    std::shared_ptr<QList<MoveProgress>> recordProgress() {
        auto seen = std::make_shared<QList<MoveProgress>>();
        m_subscriptions.push_back(
            m_container->listen(moveProgressProvider, [seen](const MoveProgress& p) { seen->append(p); }));
        return seen;
    }

    // Keeps only the names of the states, which makes the expected sequences short. Only changes
    // after this call are recorded: a successful move gives "loading", "idle" without an "idle" in
    // front.
    std::shared_ptr<QStringList> recordStates() {
        auto seen = std::make_shared<QStringList>();
        m_subscriptions.push_back(
            m_container->listen(settingsNotifierProvider,
                                [seen](const SettingsState& value) { seen->append(stateName(value)); }));
        return seen;
    }

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_old;
    QString m_new;
    std::unique_ptr<ScriptedHttpServer> m_events;
    std::shared_ptr<AnalyticsService> m_analytics;
    std::shared_ptr<SettingsService> m_settings;
    std::shared_ptr<QList<Game>> m_catalogue;
    std::shared_ptr<std::optional<double>> m_freeMiB;
    std::unique_ptr<state::Container> m_container;
    std::unique_ptr<DebugConsole::Capture> m_console;
    // Declared last and therefore destroyed first, ahead of the container, even if cleanup() has
    // not run.
    std::vector<state::Subscription> m_subscriptions;
};

// Runs with a core application and no graphical one: timers, network and tasks need an event loop,
// but no display is needed. The include below brings in the meta-object code for the class, which
// is necessary because it is declared in a source file.
QTEST_GUILESS_MAIN(MoveGamesFolderTest)
#include "test_movegamesfolder.moc"
