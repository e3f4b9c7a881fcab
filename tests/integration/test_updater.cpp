// The update framework against a real nginx: the feed, signed by the real release tool with a key
// it made, a package, and a stand-in for the new version's executable that writes down how it was
// started. Hostile feeds (replayed, foreign, redirected, trickled or held) come from the scripted
// server or from edits of the genuine feed.

#include "asynctest.h"
#include "loopback.h"
#include "nginxserver.h"
#include "scriptedhttpserver.h"
#include "ziptestarchive.h"

#include "base/exception.h"
#include "platform/releasestatement.h"
#include "platform/updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

// The stand-in launcher writes its working folder and its arguments beside its own folder.
const QByteArray fakeLauncher =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "{ printf 'cwd=%s\\n' \"$(pwd)\"; printf '%s\\n' \"$@\"; } >\"$here/../started.tmp\"\n"
    "mv \"$here/../started.tmp\" \"$here/../started.txt\"\n";

// Makes the parent folders first, so a test can name a file inside a version folder that does not
// exist yet. An existing file is truncated and rewritten. The result is true only when the file
// opened and the whole byte count was taken; a folder that could not be made shows up as a failed
// open. The file is closed when the function returns.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, so comparing the result with non-empty
// expected bytes fails for a missing file just as it does for wrong content.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry below a folder, relative, folders ending in "/"; the lock a running version holds in
// its folder is left out.
QStringList listing(const QString& root) {
    QStringList entries;
    // Hidden entries have to be listed: the completion marker, staging folders and half-loaded
    // packages all start with a dot, and a test that looks for left-overs would miss them
    // otherwise. System adds links whose target is gone.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Tests take one listing before an Updater exists and another while it is alive and holds
        // the lock in app-0.1.0. Without this skip the two would differ even though nothing was
        // installed.
        if (QFileInfo(path).fileName() == Updater::runningLock)
            continue;
        entries << QDir(root).relativeFilePath(path) + (QFileInfo(path).isDir() ? u"/"_s : QString());
    }
    // The iterator promises no order, and the lists are compared element by element. Expected
    // lists must be written in this plain code-unit order: "app-1.2.3/", then
    // "app-1.2.3/.complete", then "app-1.2.3/data/".
    entries.sort();
    return entries;
}

// A libsodium signing key pair. The initialisers give both arrays their full size before a
// constructor body runs, which matters because libsodium writes through the raw pointers without
// being told a length. The default constructor makes a fresh random pair, used as a foreign key
// and as a placeholder in m_keys until initTestCase replaces it.
struct KeyPair {
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');

    KeyPair() {
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }
    // The key of a seed file written by the release tool.
    explicit KeyPair(const QByteArray& seed) {
        // The seed must hold crypto_sign_SEEDBYTES (32) bytes: its length is not passed on, and
        // libsodium reads that many regardless. The same seed gives the same pair each time, which
        // is how the tests can sign with the key the release tool made.
        crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                                 reinterpret_cast<unsigned char*>(secretKey.data()),
                                 reinterpret_cast<const unsigned char*>(seed.constData()));
    }
    QByteArray sign(const QByteArray& bytes) const {
        // A detached signature stands apart from the message and has a fixed length, so the output
        // is sized beforehand and the pointer for the written length can be null.
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(bytes.constData()),
                             static_cast<unsigned long long>(bytes.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return signature;
    }
};

// Returns the 32 raw bytes, not hex text. ReleaseStatement::text takes this raw form, while the
// feed's "sha256" field needs toHex() first.
QByteArray sha256(const QByteArray& bytes) {
    QByteArray digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                       reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()));
    return digest;
}

// Builds the package in memory. Different notes give releases with different bytes and so
// different hashes (the replay test makes its 1.0.0 that way). Without the executable the archive
// is still a valid zip, so that a refusal can come from the content alone.
QByteArray packageBytes(bool withExecutable = true, const QByteArray& notes = "version 1.2.3\n") {
    ZipTestArchive archive;
    if (withExecutable)
        archive.file(u"pavlora-launcher"_s, fakeLauncher, 0755);
    archive.folder(u"data"_s).file(u"data/notes.txt"_s, notes);
    return archive.toBytes();
}

QString releaseTool() {
    // The tool is looked for beside the test program, so both have to be built into the same
    // folder.
    return QCoreApplication::applicationDirPath() + u"/pavlora-sign-release"_s;
}

// Runs the release tool; its standard output, or a null array when it failed.
QByteArray runReleaseTool(const QStringList& arguments) {
    QProcess tool;
    tool.start(releaseTool(), arguments);
    // waitForFinished is false both when the tool never started and when it ran past 30 s; a crash
    // and a non-zero exit code are checked separately. All four end in the null array, which
    // callers test with isNull() or isEmpty().
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning().noquote() << "release tool failed:" << tool.readAllStandardError();
        return QByteArray();
    }
    return tool.readAllStandardOutput();
}

} // namespace

// The key, the web folder and nginx are made once for the run; init gives each test a new install
// folder, a freshly written package and a matching signed feed in m_feed. A test edits a copy of
// that feed, publishes it with serveFeed, runs an Updater made from config(), and compares folder
// listings or reads the server's log. The web folder is shared: a feed.json left by one test stays
// until the next serveFeed call.
class UpdaterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // sodium_init returns 1 when the library was set up already, so only a negative value is a
        // failure.
        QVERIFY(sodium_init() >= 0);
        QVERIFY(m_www.isValid());
        // The update key, made as a publisher makes it.
        QVERIFY(m_keyFolder.isValid());
        m_keyFile = m_keyFolder.filePath(u"update.key"_s);
        const QByteArray publicKey = runReleaseTool({u"new-key"_s, m_keyFile}).trimmed();
        QVERIFY(!publicKey.isEmpty());
        QCOMPARE(QFileInfo(m_keyFile).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        // The key file holds the seed as base64 text, with white space around it trimmed. Deriving
        // the pair here and comparing its public half with what the tool printed proves that
        // m_keys and the tool sign with the same key; resign() depends on that.
        m_keys = KeyPair(QByteArray::fromBase64(readFile(m_keyFile).trimmed()));
        QCOMPARE(m_keys.publicKey.toBase64(), publicKey);
        // A key file is never replaced.
        QVERIFY(runReleaseTool({u"new-key"_s, m_keyFile}).isNull());
        m_nginx = std::make_unique<NginxServer>(m_www.path());
        QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorString()));
    }

    // Runs before each test. Assigning the new folder deletes the previous test's install folder.
    // The package has to be written again because some tests overwrite or delete it, and it must
    // be in place before signedFeed, since the release tool is given its path.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_install = m_root->filePath(u"install"_s);
        // Plain text is enough for the running version: these tests never start this file, they
        // only check that it is still there.
        QVERIFY(writeFile(m_install + u"/app-0.1.0/pavlora-launcher"_s, "the running version"));
        m_package = packageBytes();
        QVERIFY(writeFile(m_www.filePath(u"launcher/setup/pavlora-launcher-1.2.3.zip"_s), m_package));
        m_feed = signedFeed(u"stable"_s, u"1.2.3"_s, u"pavlora-launcher-1.2.3.zip"_s,
                            m_www.filePath(u"launcher/setup/pavlora-launcher-1.2.3.zip"_s));
        QVERIFY(!m_feed.isEmpty());
    }

    void upToDate_data() {
        QTest::addColumn<QJsonObject>("feed");
        QTest::addColumn<QString>("expectedLatest");
        // A feed that offers nothing newer needs neither a package address nor a signature, so
        // this one has the version alone.
        QTest::newRow("same version, version alone") << QJsonObject{{u"version"_s, u"0.1.0"_s}} << u"0.1.0"_s;
        QTest::newRow("older") << QJsonObject{{u"version"_s, u"0.0.9"_s}, {u"url"_s, u"old.zip"_s}}
                               << u"0.0.9"_s;
        // In version order a pre-release comes before its release: 0.1.0-rc.2 is older than the
        // running 0.1.0, although its text is longer.
        QTest::newRow("pre-release of the running version")
            << QJsonObject{{u"version"_s, u"0.1.0-rc.2"_s}} << u"0.1.0-rc.2"_s;
        // Build metadata after "+" takes no part in the order, so 0.1.0+7 ranks equal to 0.1.0 and
        // is no update. The result still reports the feed's text with the suffix.
        QTest::newRow("same version, other build")
            << QJsonObject{{u"version"_s, u"0.1.0+7"_s}} << u"0.1.0+7"_s;
    }
    void upToDate() {
        QFETCH(QJsonObject, feed);
        QFETCH(QString, expectedLatest);
        serveFeed(QJsonDocument(feed).toJson());
        // The listing covers the whole temporary folder, not just the install folder in it, so
        // that something dropped beside the install folder would be noticed too.
        const QStringList before = listing(m_root->path());
        Updater updater(config());
        const UpdateResult result = AWAIT_TASK(updater.checkAndApply(feedUrl(), {}));
        QCOMPARE(result.outcome, UpdateResult::Outcome::UpToDate);
        QCOMPARE(result.latestVersion, expectedLatest);
        QCOMPARE(result.startedProgram, QString());
        QCOMPARE(listing(m_root->path()), before);
    }

    void newerVersionIsInstalledAndStarted() {
        serveFeed(QJsonDocument(m_feed).toJson());
        // What an earlier attempt left in the version's place is replaced.
        QVERIFY(writeFile(m_install + u"/app-1.2.3/left-over.txt"_s, "old"));
        Updater updater(config());
        const QStringList arguments{u"pavlora://install/star-harvest"_s, u"two words"_s};
        const UpdateResult result = AWAIT_TASK(updater.checkAndApply(feedUrl(), arguments));
        QCOMPARE(result.outcome, UpdateResult::Outcome::Restarting);
        QCOMPARE(result.latestVersion, u"1.2.3"_s);
        const QString versionFolder = m_install + u"/app-1.2.3"_s;
        QCOMPARE(result.startedProgram, versionFolder + u"/pavlora-launcher"_s);

        const QString started = m_install + u"/started.txt"_s;
        // The new version runs as its own process, so its report can come after checkAndApply has
        // finished. The script writes to started.tmp and renames it; once started.txt exists it is
        // therefore complete and can be read without another wait.
        QVERIFY(AsyncTest::waitUntil([&started]() { return QFileInfo::exists(started); }));
        // The script prints each argument on a line of its own. "two words" on a single line shows
        // that the argument arrived whole and was not split at the space.
        QCOMPARE(QString::fromUtf8(readFile(started)),
                 u"cwd="_s + versionFolder + u"\npavlora://install/star-harvest\ntwo words\n"_s);
        QCOMPARE(readFile(versionFolder + u"/data/notes.txt"_s), QByteArray("version 1.2.3\n"));
        // Nothing else: no package, no staging folder, no update lock, no left-overs; the version is
        // marked complete and the stable entry leads to it.
        QCOMPARE(listing(m_install),
                 (QStringList{u"app-0.1.0/"_s, u"app-0.1.0/pavlora-launcher"_s, u"app-1.2.3/"_s,
                              u"app-1.2.3/.complete"_s, u"app-1.2.3/data/"_s, u"app-1.2.3/data/notes.txt"_s,
                              u"app-1.2.3/pavlora-launcher"_s, u"pavlora-launcher"_s, u"started.txt"_s}));
        // symLinkTarget gives an absolute path whatever form the link itself has, so it can be
        // compared with the full path.
        QCOMPARE(QFileInfo(m_install + u"/pavlora-launcher"_s).symLinkTarget(),
                 versionFolder + u"/pavlora-launcher"_s);
        // Comparing the masked permissions with the full mask demands both bits: other users must
        // be able to list the folder and to enter it.
        QCOMPARE(QFileInfo(versionFolder).permissions() & (QFile::ReadOther | QFile::ExeOther),
                 QFile::ReadOther | QFile::ExeOther);
    }

    void laterStartsUseTheInstalledVersion() {
        serveFeed(QJsonDocument(m_feed).toJson());
        {
            // The inner scope destroys the first Updater before the second one is made, as the
            // first process would have ended before a later start.
            Updater updater(config());
            const UpdateResult first = AWAIT_TASK(updater.checkAndApply(feedUrl(), {u"first"_s}));
            QCOMPARE(first.outcome, UpdateResult::Outcome::Restarting);
            QVERIFY(first.downloaded);
        }
        const QString started = m_install + u"/started.txt"_s;
        QVERIFY(AsyncTest::waitUntil([&started]() { return QFileInfo::exists(started); }));
        // Without this removal the wait further down would be satisfied at once by the report of
        // the first start.
        QFile::remove(started);

        // The old executable started again (a shortcut to it, say) hands over without downloading:
        // the package is not even there any more.
        QFile::remove(m_www.filePath(u"launcher/setup/pavlora-launcher-1.2.3.zip"_s));
        const qsizetype requestsBefore = accessLogLines();
        Updater again(config());
        const UpdateResult second = AWAIT_TASK(again.checkAndApply(feedUrl(), {u"second"_s}));
        QCOMPARE(second.outcome, UpdateResult::Outcome::Restarting);
        QVERIFY(!second.downloaded);
        QCOMPARE(second.latestVersion, u"1.2.3"_s);
        QCOMPARE(second.startedProgram, m_install + u"/app-1.2.3/pavlora-launcher"_s);
        QVERIFY(AsyncTest::waitUntil([&started]() { return QFileInfo::exists(started); }));
        QVERIFY(readFile(started).endsWith("\nsecond\n"));
        // The log counts requests for the feed as well as for the package. An unchanged count
        // means the hand-over was decided from the install folder alone, with no question to the
        // server.
        QCOMPARE(accessLogLines(), requestsBefore);
    }

    // An executable in the right place does not make a version usable; the marker .complete does.
    // The folder prepared here has the first and lacks the second, so the update must download,
    // replace the half-written file and leave a marker behind.
    void onlyCompleteVersionsAreUsed() {
        // A version folder without its marker (an install cut short) is not started but replaced.
        QVERIFY(writeFile(m_install + u"/app-1.2.3/pavlora-launcher"_s, "half written"));
        serveFeed(QJsonDocument(m_feed).toJson());
        Updater updater(config());
        const UpdateResult result = AWAIT_TASK(updater.checkAndApply(feedUrl(), {}));
        QVERIFY(result.downloaded);
        QCOMPARE(readFile(m_install + u"/app-1.2.3/pavlora-launcher"_s), fakeLauncher);
        QVERIFY(QFileInfo::exists(m_install + u"/app-1.2.3/.complete"_s));
    }

    void oldVersionsGoWhenNothingRunsThem() {
        // The running 0.1.0 is newest; 0.0.8 is in use by another process, 0.0.9 is not; a staging
        // folder and a package of an interrupted update are left-overs.
        for (const QString& version : {u"0.0.8"_s, u"0.0.9"_s})
            QVERIFY(writeFile(m_install + u"/app-"_s + version + u"/pavlora-launcher"_s, "old"));
        QVERIFY(writeFile(m_install + u"/.app-0.2.0-abc123/pavlora-launcher"_s, "cut short"));
        QVERIFY(writeFile(m_install + u"/.update-0.2.0-abc123.zip"_s, "cut short"));
        // This lock, held by the test itself, plays the part of the other process. Its folder must
        // survive for as long as the lock cannot be taken, while app-0.0.9, which nobody has
        // locked, is removed.
        QLockFile inUse(m_install + u"/app-0.0.8/.running.lock"_s);
        QVERIFY(inUse.tryLock(0));
        // The feed names the running version, so nothing is installed: the clean-up must happen on
        // an up-to-date check as well.
        serveFeed(QJsonDocument(QJsonObject{{u"version"_s, u"0.1.0"_s}}).toJson());

        Updater updater(config());
        QCOMPARE(AWAIT_TASK(updater.checkAndApply(feedUrl(), {})).outcome, UpdateResult::Outcome::UpToDate);
        QCOMPARE(listing(m_install), (QStringList{u"app-0.0.8/"_s, u"app-0.0.8/pavlora-launcher"_s,
                                                  u"app-0.1.0/"_s, u"app-0.1.0/pavlora-launcher"_s}));
        // The running version marks itself as in use.
        QLockFile running(m_install + u"/app-0.1.0/.running.lock"_s);
        // The updater is still in scope here and holds the lock, so an attempt without waiting
        // must fail at once. Ending the updater earlier would free it.
        QVERIFY(!running.tryLock(0));
    }

    void tricklingFeedFailsAtItsDeadline() {
        // One byte of the feed every 300 ms: far longer than the feed may take.
        ScriptedHttpServer slow;
        QVERIFY(slow.listen());
        // Data keeps arriving every 300 ms, so a limit on silence alone would never end this
        // transfer; feedDeadline has to bound the whole of it. The hash in the feed alone has 64
        // hex digits, more than 19 s at this pace, so a time below 5 s shows that the deadline cut
        // it short.
        slow.setResponse({.body = QJsonDocument(m_feed).toJson(),
                          .chunkSize = 1,
                          .chunkDelay = std::chrono::milliseconds(300)});
        Updater::Config settings = config();
        settings.feedDeadline = std::chrono::milliseconds(800);
        Updater updater(settings);
        QElapsedTimer clock;
        clock.start();
        expectFailure(updater, u"Update feed did not arrive within 800 ms from http://127.0.0.1:"_s,
                      slow.url(u"/launcher/setup/feed.json"_s));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    void slowFeedDoesNotHoldStartUpAndItsUpdateStartsNextTime() {
        // The feed answers only when the test says so: start-up stops waiting for it, the check
        // keeps waiting, and the version the feed names later is installed without being started.
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        QJsonObject feed = m_feed;
        // The package must come from the feed's own host, which is this server here. The address
        // can be changed without signing again because the release statement covers channel,
        // version, size and hash, but not the address.
        feed[u"url"_s] = server.url(u"/package.zip"_s).toString();
        const QByteArray package = m_package;
        const QByteArray document = QJsonDocument(feed).toJson();
        server.setHandler([package, document](const ScriptedHttpServer::Request& request) {
            if (request.target.startsWith("/launcher"))
                return ScriptedHttpServer::Response{.body = document, .held = true};
            return ScriptedHttpServer::Response{.body = package};
        });
        Updater::Config settings = config();
        settings.startDeadline = std::chrono::milliseconds(300);
        // Held by pointer so that the test can destroy this updater before it makes the next one,
        // which then stands for a later start of the launcher.
        auto updater = std::make_unique<Updater>(settings);
        expectFailure(*updater, u"The update check was not ready within 300 ms; it goes on"_s,
                      server.url(Updater::feedPath));
        QVERIFY(updater->isWorkingInBackground());
        // The feed is still awaited: nothing gave up on it when start-up went on.
        QCOMPARE(server.waitingHeldAnswers(), 1);

        server.releaseHeldAnswers();
        // waitUntil keeps the event loop running, which the server and the updater in this process
        // both need in order to finish the transfer.
        QVERIFY(AsyncTest::waitUntil([&] { return !updater->isWorkingInBackground(); },
                                     std::chrono::seconds(20)));
        QVERIFY(QFileInfo::exists(m_install + u"/app-1.2.3/.complete"_s));
        // Installed but not started: the caller was already told that the update was not ready,
        // and so went on with the running version.
        QVERIFY(!QFileInfo::exists(m_install + u"/started.txt"_s));
        updater.reset();

        Updater next(config());
        const UpdateResult result = AWAIT_TASK(next.checkAndApply(server.url(Updater::feedPath), {}));
        QCOMPARE(result.outcome, UpdateResult::Outcome::Restarting);
        QVERIFY(!result.downloaded);
        QCOMPARE(result.startedProgram, m_install + u"/app-1.2.3/pavlora-launcher"_s);
    }

    // A feed may offer only what the publisher signed for this version and this channel, from its
    // own host: a genuinely signed old release offered as a new one, another channel's release, a
    // package elsewhere. Each is refused before anything is downloaded.
    void releasesTheFeedMayNotOfferAreRefused_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expectedMessage");
        // The signature, size and hash are all genuine, but for 1.0.0. The statement built from
        // the edited feed says 9.9.9, so the signature no longer fits it.
        QTest::newRow("old release offered as newer")
            << u"replay"_s
            << u"Update 9.9.9 refused: its release signature does not cover version 9.9.9 of the channel \"stable\""_s;
        // Nothing is forged in this row: the signature is valid for "beta", and the comparison
        // with the configured channel refuses it. The next row edits the channel to pass that
        // comparison and is caught by the signature instead.
        QTest::newRow("release of another channel")
            << u"beta"_s
            << u"Update 1.2.3 refused: it is a release of the channel \"beta\", this launcher follows \"stable\""_s;
        QTest::newRow("channel edited")
            << u"beta edited"_s
            << u"Update 1.2.3 refused: its release signature does not cover version 1.2.3 of the channel \"stable\""_s;
        QTest::newRow("size edited")
            << u"size"_s << u"Update 1.2.3 refused: its release signature does not cover version 1.2.3"_s;
        QTest::newRow("signature of the package bytes alone")
            << u"bytes signature"_s << u"Update 1.2.3 refused: its release signature does not cover"_s;
        QTest::newRow("signed by another key")
            << u"other key"_s << u"Update 1.2.3 refused: its release signature does not cover"_s;
        // The expected text stops before the port, which differs from run to run; expectFailure
        // compares the beginning of the message only.
        QTest::newRow("package on another host")
            << u"other host"_s << u"Update 1.2.3 refused: its package http://127.0.0.1:"_s;
    }

    void releasesTheFeedMayNotOfferAreRefused() {
        QFETCH(QString, fault);
        QFETCH(QString, expectedMessage);
        QJsonObject feed = m_feed;
        // The other host is the same address on another port, so the port counts as part of the
        // host. This server would deliver the correct package, which means that zero requests can
        // only come from the refusal.
        ScriptedHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        elsewhere.setResponse({.body = m_package});
        if (fault == u"replay") {
            // The publisher's genuine release 1.0.0, its version edited.
            const QString old = m_www.filePath(u"launcher/setup/pavlora-launcher-1.0.0.zip"_s);
            QVERIFY(writeFile(old, packageBytes(true, "version 1.0.0\n")));
            feed = signedFeed(u"stable"_s, u"1.0.0"_s, u"pavlora-launcher-1.0.0.zip"_s, old);
            feed[u"version"_s] = u"9.9.9"_s;
        }
        const QString package = m_www.filePath(u"launcher/setup/pavlora-launcher-1.2.3.zip"_s);
        // Matches both "beta" and "beta edited"; the second then has its channel field changed
        // back below, after signing.
        if (fault.startsWith(u"beta"_s))
            feed = signedFeed(u"beta"_s, u"1.2.3"_s, u"pavlora-launcher-1.2.3.zip"_s, package);
        if (fault == u"beta edited")
            feed[u"channel"_s] = u"stable"_s;
        if (fault == u"size")
            feed[u"size"_s] = m_package.size() + 1;
        if (fault == u"bytes signature")
            feed[u"signature_v2"_s] = feed[u"signature"_s];
        // A correct statement signed with a fresh random key: everything fits the package except
        // the signer.
        if (fault == u"other key") {
            const QByteArray statement =
                ReleaseStatement::text(u"stable"_s, u"1.2.3"_s, m_package.size(), sha256(m_package));
            feed[u"signature_v2"_s] = QString::fromLatin1(KeyPair().sign(statement).toBase64());
        }
        if (fault == u"other host")
            feed[u"url"_s] = elsewhere.url(u"/pavlora-launcher-1.2.3.zip"_s).toString();
        serveFeed(QJsonDocument(feed).toJson());
        const QStringList before = listing(m_root->path());
        // nginx runs for the whole test program and its log keeps growing. Remembering the length
        // here lets the later mid() look at the requests of this test alone.
        const qsizetype logBefore = m_nginx->accessLog().size();

        Updater updater(config());
        expectFailure(updater, expectedMessage);
        QCOMPARE(listing(m_root->path()), before);
        // Nothing was downloaded.
        const QString requests = m_nginx->accessLog().mid(logBefore);
        // The feed itself is fetched from nginx and logged, so the new part of the log is not
        // empty; what must not appear in it is a package.
        QVERIFY2(!requests.contains(u".zip"_s), qPrintable(requests));
        QCOMPARE(elsewhere.requests().size(), 0);
    }

    // Redirects are followed only within the feed's host: neither the feed nor the package can be
    // handed to another one.
    void redirectsStayOnTheFeedsHost_data() {
        QTest::addColumn<bool>("packageRedirected"); // otherwise the feed is
        QTest::addColumn<QString>("expectedMessage");
        QTest::newRow("feed to another host")
            << false << u"Update feed unavailable: the server answered 302 for http://127.0.0.1:"_s;
        QTest::newRow("package to another host")
            << true << u"Update package unavailable: the server answered 302 for http://127.0.0.1:"_s;
    }

    void redirectsStayOnTheFeedsHost() {
        QFETCH(bool, packageRedirected);
        QFETCH(QString, expectedMessage);
        ScriptedHttpServer server;
        QVERIFY(server.listen());
        QJsonObject feed = m_feed;
        feed[u"url"_s] = server.url(u"/package.zip"_s).toString();
        const QByteArray document = QJsonDocument(feed).toJson();
        // Both redirect targets exist on nginx and hold genuine content. An updater that followed
        // the redirect would succeed, so a failure here comes from the refusal to follow.
        const QByteArray packageElsewhere =
            m_nginx->url(u"/launcher/setup/pavlora-launcher-1.2.3.zip"_s).toString().toUtf8();
        const QByteArray feedElsewhere = m_nginx->url(Updater::feedPath).toString().toUtf8();
        serveFeed(QJsonDocument(m_feed).toJson());
        server.setHandler([=](const ScriptedHttpServer::Request& request) {
            if (request.target.startsWith("/launcher"))
                return packageRedirected ? ScriptedHttpServer::Response{.body = document}
                                         : ScriptedHttpServer::Response{
                                               .status = 302, .headers = {{"Location", feedElsewhere}}};
            return ScriptedHttpServer::Response{.status = 302, .headers = {{"Location", packageElsewhere}}};
        });
        const QStringList before = listing(m_root->path());
        const qsizetype logBefore = m_nginx->accessLog().size();
        Updater updater(config());
        expectFailure(updater, expectedMessage, server.url(Updater::feedPath));
        QCOMPARE(listing(m_root->path()), before);
        // Not even a request reached the other host: the redirect was refused before its target
        // was contacted.
        QCOMPARE(m_nginx->accessLog().mid(logBefore), QString());
    }

    void slowPackageGoesOnInTheBackgroundAndStartsNextTime() {
        // The feed at once, the package slowly: start-up stops waiting, the download goes on and the
        // version is installed without being started; the next start hands over to it.
        ScriptedHttpServer slow;
        QVERIFY(slow.listen());
        QJsonObject feed = m_feed;
        feed[u"url"_s] = slow.url(u"/package.zip"_s).toString();
        const QByteArray package = m_package;
        const QByteArray document = QJsonDocument(feed).toJson();
        // The package is cut into ten pieces: 1000 bytes give a chunk size of 101, nine full
        // chunks of 909 bytes and a last one of 91, with nine pauses of 400 ms between them. Each
        // pause stays well below the 5 s of packageTimeout.
        slow.setHandler([package, document](const ScriptedHttpServer::Request& request) {
            if (request.target.startsWith("/launcher"))
                return ScriptedHttpServer::Response{.body = document};
            // At least 3.6 s of the server's own pauses: it cannot be done by the deadline, while
            // the feed has the whole deadline to arrive however loaded the machine is.
            return ScriptedHttpServer::Response{.body = package,
                                                .chunkSize = package.size() / 10 + 1,
                                                .chunkDelay = std::chrono::milliseconds(400)};
        });
        Updater::Config settings = config();
        settings.startDeadline = std::chrono::milliseconds(2000);
        auto updater = std::make_unique<Updater>(settings);
        // The message names the version, unlike the one for a held feed: by the deadline the feed
        // had been read and the package was what was missing.
        expectFailure(*updater, u"Update 1.2.3 was not ready within 2000 ms"_s,
                      slow.url(u"/launcher/setup/feed.json"_s));
        QVERIFY(updater->isWorkingInBackground());
        QVERIFY(AsyncTest::waitUntil([&] { return !updater->isWorkingInBackground(); },
                                     std::chrono::seconds(20)));
        QVERIFY(QFileInfo::exists(m_install + u"/app-1.2.3/.complete"_s));
        QVERIFY(!QFileInfo::exists(m_install + u"/started.txt"_s));
        updater.reset();

        Updater next(config());
        const UpdateResult result =
            AWAIT_TASK(next.checkAndApply(slow.url(u"/launcher/setup/feed.json"_s), {}));
        QCOMPARE(result.outcome, UpdateResult::Outcome::Restarting);
        QVERIFY(!result.downloaded);
    }

    void refusedPackages_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expectedMessage");
        QTest::newRow("other bytes of the same length served")
            << u"hash"_s << u"Update package 1.2.3 refused: its SHA-256 is "_s;
        QTest::newRow("longer than the feed says")
            << u"size smaller"_s << u"Update package refused: it is longer than the "_s;
        QTest::newRow("shorter than the feed says")
            << u"size larger"_s << u"Update package refused: it has "_s;
        QTest::newRow("package missing")
            << u"missing"_s << u"Update package unavailable: the server answered 404 for "_s;
        QTest::newRow("no executable inside")
            << u"no executable"_s << u"Update package 1.2.3 has no executable pavlora-launcher"_s;
    }
    void refusedPackages() {
        QFETCH(QString, fault);
        QFETCH(QString, expectedMessage);
        QJsonObject feed = m_feed;
        // Each fault is signed as the publisher would have: the download's own checks are what
        // refuses these packages.
        if (fault == u"hash") {
            QByteArray other = m_package;
            // XOR with a non-zero value is certain to change the byte and keeps the length, so the
            // size check passes and the hash has to catch it.
            other[other.size() / 2] = static_cast<char>(other.at(other.size() / 2) ^ 0x55);
            QVERIFY(writeFile(m_www.filePath(u"launcher/setup/pavlora-launcher-1.2.3.zip"_s), other));
        }
        // The signed size is 10 bytes less than what the server sends, so the download exceeds it
        // before it ends; the opposite case below ends 10 bytes short.
        if (fault == u"size smaller")
            feed[u"size"_s] = m_package.size() - 10;
        if (fault == u"size larger")
            feed[u"size"_s] = m_package.size() + 10;
        // The path stays on the feed's host, so the host check passes and the server's 404 is the
        // failure that is seen.
        if (fault == u"missing")
            feed[u"url"_s] = u"/launcher/setup/absent.zip"_s;
        if (fault == u"no executable") {
            // Size and hash are replaced along with the package, so that the earlier checks pass
            // and the absent executable is the one thing left to refuse.
            const QByteArray bytes = packageBytes(false);
            QVERIFY(writeFile(m_www.filePath(u"launcher/setup/pavlora-launcher-1.2.3.zip"_s), bytes));
            feed[u"size"_s] = bytes.size();
            feed[u"sha256"_s] = QString::fromLatin1(sha256(bytes).toHex());
        }
        // Has to come after the last edit of size or hash, or the signature check would refuse the
        // feed first and the package checks would never be reached. For the rows that change
        // neither, it signs the same statement again.
        resign(feed);
        serveFeed(QJsonDocument(feed).toJson());
        const QStringList before = listing(m_root->path());

        Updater updater(config());
        expectFailure(updater, expectedMessage);
        // Nothing of the package stays, nothing was started.
        QCOMPARE(listing(m_root->path()), before);
    }

    void feedFailures_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expectedMessage");
        QTest::newRow("unreachable") << u"unreachable"_s << u"Update feed unreachable at http://127.0.0.1:"_s;
        QTest::newRow("not found") << u"not found"_s
                                   << u"Update feed unavailable: the server answered 404 for "_s;
        QTest::newRow("not JSON") << u"not JSON"_s << u"Invalid update feed: not JSON"_s;
        QTest::newRow("bad version")
            << u"bad version"_s
            << u"Invalid update feed: \"version\" is not of the form MAJOR.MINOR.PATCH: 1.2"_s;
        // The signature is required because 1.2.3 is newer than the running version; a feed with
        // nothing newer is accepted without one, as the up-to-date rows show.
        QTest::newRow("newer without release signature")
            << u"no signature"_s << u"Invalid update feed: \"signature_v2\" is missing"_s;
        QTest::newRow("too long") << u"too long"_s << u"Invalid update feed: longer than 65536 bytes"_s;
        QTest::newRow("no update key") << u"no key"_s << u"No valid update key is configured"_s;
        QTest::newRow("running version unreadable")
            << u"bad current"_s << u"The running version is not of the form"_s;
    }
    void feedFailures() {
        QFETCH(QString, fault);
        QFETCH(QString, expectedMessage);
        Updater::Config settings = config();
        QUrl url = feedUrl();
        QJsonObject feed = m_feed;
        QByteArray document;
        if (fault == u"unreachable")
            url = QUrl(u"http://127.0.0.1:%1/launcher/setup/feed.json"_s.arg(Loopback::closedPort()));
        if (fault == u"not found")
            url = m_nginx->url(u"/launcher/setup/absent.json"_s);
        if (fault == u"not JSON")
            document = "<html>502 Bad Gateway</html>";
        if (fault == u"bad version")
            feed[u"version"_s] = u"1.2"_s;
        if (fault == u"no signature")
            feed.remove(u"signature_v2"_s);
        // The padding alone is as long as the limit, so the quotes, the key and the other fields
        // push the document over it whatever they contain.
        if (fault == u"too long")
            feed[u"padding"_s] = QString(Updater::maxFeedSize, u'x');
        if (fault == u"no key")
            settings.publicKey.clear();
        if (fault == u"bad current")
            settings.currentVersion = u"dev"_s;
        // An empty document means that the row edited the JSON object, or only the address or the
        // settings; the "not JSON" row sets the raw bytes instead.
        serveFeed(document.isEmpty() ? QJsonDocument(feed).toJson() : document);
        const QStringList before = listing(m_root->path());
        Updater updater(settings);
        expectFailure(updater, expectedMessage, url);
        QCOMPARE(listing(m_root->path()), before);
    }

    void oneUpdateAtATime() {
        serveFeed(QJsonDocument(m_feed).toJson());
        QLockFile other(m_install + u"/.update.lock"_s);
        // Taken before the update starts and kept until it has failed. Released earlier, it would
        // let the update go through.
        QVERIFY(other.tryLock(0));
        Updater updater(config());
        expectFailure(updater, u"Another update of "_s);
        other.unlock();
        QVERIFY(!QFileInfo::exists(m_install + u"/app-1.2.3"_s));
    }

    void feedNamingTheRunningFolderIsRefused() {
        // A build that says 0.1.0 running from app-1.2.3 would otherwise update itself at every start.
        QVERIFY(writeFile(m_install + u"/app-1.2.3/pavlora-launcher"_s, "mislabelled build"));
        serveFeed(QJsonDocument(m_feed).toJson());
        Updater::Config settings = config();
        // The version number still says 0.1.0, so 1.2.3 counts as newer, yet installing it would
        // replace the folder the program runs from. The file's unchanged text below shows that the
        // folder was left alone.
        settings.runningFolder = m_install + u"/app-1.2.3"_s;
        Updater updater(settings);
        expectFailure(updater, u"The feed names version 1.2.3, which is the running version's folder"_s);
        QCOMPARE(readFile(m_install + u"/app-1.2.3/pavlora-launcher"_s), QByteArray("mislabelled build"));
    }

private:
    Updater::Config config() const {
        // Returned by value, so a test can change single settings without touching another test.
        // The running folder and the executable name must match what init and packageBytes write.
        Updater::Config settings;
        settings.currentVersion = u"0.1.0"_s;
        settings.channel = u"stable"_s;
        settings.publicKey = m_keys.publicKey;
        settings.installRoot = m_install;
        settings.runningFolder = m_install + u"/app-0.1.0"_s;
        settings.executableName = u"pavlora-launcher"_s;
        settings.feedTimeout = std::chrono::seconds(5);
        settings.packageTimeout = std::chrono::seconds(5);
        // Only the tests of the start's wait shorten it.
        settings.startDeadline = std::chrono::seconds(20);
        return settings;
    }

    QUrl feedUrl() const { return m_nginx->url(Updater::feedPath); }

    // The feed of a package file as the release tool writes it.
    QJsonObject signedFeed(const QString& channel, const QString& version, const QString& url,
                           const QString& packagePath) const {
        // When the tool fails its output is null, which parses to no document and gives an empty
        // object; init checks for that before a test uses the feed.
        const QByteArray text = runReleaseTool({u"feed"_s, m_keyFile, channel, version, url, packagePath});
        return QJsonDocument::fromJson(text).object();
    }

    // Signs the feed's release statement again after an edit, as a publisher would have signed it.
    void resign(QJsonObject& feed) const {
        // The statement is rebuilt from the feed's present fields, so edits made after this call
        // are not covered. The hash goes from hex text back to raw bytes, and the size, a double
        // in JSON, is exact for any package of realistic length.
        const QByteArray statement =
            ReleaseStatement::text(feed[u"channel"_s].toString(), feed[u"version"_s].toString(),
                                   static_cast<qint64>(feed[u"size"_s].toDouble()),
                                   QByteArray::fromHex(feed[u"sha256"_s].toString().toLatin1()));
        feed[u"signature_v2"_s] = QString::fromLatin1(m_keys.sign(statement).toBase64());
    }

    // Requests nginx has logged so far.
    qsizetype accessLogLines() const { return m_nginx->accessLog().count(u'\n'); }

    void serveFeed(const QByteArray& document) {
        // A failed QVERIFY returns from this helper only: the test is marked as failed, but its
        // remaining lines still run.
        QVERIFY(writeFile(m_www.filePath(u"launcher/setup/feed.json"_s), document));
    }

    void expectFailure(Updater& updater, const QString& expectedMessage, const QUrl& url = QUrl()) {
        try {
            // An empty address stands for the nginx feed. AWAIT_TASK rethrows what the task threw,
            // so reaching the next line means that the update succeeded. The messages are compared
            // by their beginning because their ends can hold ports or hashes.
            AWAIT_TASK(updater.checkAndApply(url.isEmpty() ? feedUrl() : url, {u"--flag"_s}));
            QFAIL("the update went through");
        } catch (const Exception& error) {
            QVERIFY2(error.message().startsWith(expectedMessage), qPrintable(error.message()));
        }
        // A refused or late update must not have started the new version either; its script would
        // have left this file in the install folder.
        QVERIFY(!QFileInfo::exists(m_install + u"/started.txt"_s));
    }

    QTemporaryDir m_keyFolder;
    QString m_keyFile;
    QTemporaryDir m_www;
    // Declared after m_www and therefore destroyed before it, so the server object goes before the
    // folder it serves.
    std::unique_ptr<NginxServer> m_nginx;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_install;
    KeyPair m_keys;
    QByteArray m_package;
    QJsonObject m_feed;
};

// Gives the tests a QCoreApplication without a window system. The event loop is needed for the
// network and the awaited tasks, and applicationDirPath() needs the application object to find the
// release tool.
QTEST_GUILESS_MAIN(UpdaterTest)
#include "test_updater.moc"
