#include "asynctest.h"
#include "ziptestarchive.h"

#include "archive/extractionport.h"
#include "archive/extractionworker.h"
#include "archive/zipextractor.h"
#include "base/exception.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <clocale>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// A folder's contents: relative path → file contents; folders end with "/", links read "@link",
// files with more than one name read "@hardlink".
using Tree = QMap<QString, QByteArray>;

namespace {

Tree snapshot(const QString& root) {
    Tree tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(root).relativeFilePath(path);
        if (info.isSymbolicLink()) {
            tree.insert(relative, "@link");
        } else if (info.isDir()) {
            tree.insert(relative + u'/', QByteArray());
        } else if (!info.isFile()) {
            tree.insert(relative, "@special");
        } else {
#ifdef Q_OS_UNIX
            struct stat status {};
            if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && status.st_nlink > 1) {
                tree.insert(relative, "@hardlink");
                continue;
            }
#endif
            QFile file(path);
            tree.insert(relative,
                        file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("@unreadable"));
        }
    }
    return tree;
}

void compareTrees(const Tree& actual, const Tree& expected) {
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.value(it.key()) == it.value(),
                 qPrintable(QStringLiteral("contents of %1").arg(it.key())));
}

QList<double> fractions(qsizetype done, qsizetype total) {
    QList<double> list;
    for (qsizetype i = 1; i <= done; ++i)
        list.append(static_cast<double>(i) / static_cast<double>(total));
    return list;
}

struct Outcome {
    QList<double> progress;
    bool done = false;
    QString failure;
};

Outcome extract(const QString& zipPath, const QString& outPath,
                ExtractionWorker::EntryPoint entryPoint = {}) {
    Outcome outcome;
    try {
        AsyncTest::run(ExtractionWorker::extract(
            zipPath, outPath, [&outcome](double fraction) { outcome.progress.append(fraction); },
            std::move(entryPoint)));
        outcome.done = true;
    } catch (const Exception& error) {
        outcome.failure = error.message();
    }
    return outcome;
}

enum class Damage { Truncated, CorruptData, NotZip, EmptyFile, MissingFile };
enum class LostWorker { ReturnsSilently, ThrowsAfterProgress, ExtraAfterDone, ExtraAfterFailure };

} // namespace

Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(LostWorker)

class ZipExtractorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_root = m_dir.filePath(QStringLiteral("root"));
        m_game = m_root + QStringLiteral("/game");
        m_sentinel = m_root + QStringLiteral("/sentinel");
        m_zip = m_dir.filePath(QStringLiteral("archive.zip"));
    }

    // Each case starts from an empty game folder next to an empty sentinel folder.
    void init() {
        QVERIFY(QDir(m_root).removeRecursively() || !QFileInfo::exists(m_root));
        QVERIFY(QDir().mkpath(m_game));
        QVERIFY(QDir().mkpath(m_sentinel));
        QFile::remove(m_zip);
    }

    void entryNamesMapInsideTheFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("relativePath");

        QTest::newRow("file") << QStringLiteral("file.txt") << QStringLiteral("file.txt");
        QTest::newRow("nested") << QStringLiteral("a/b/c.txt") << QStringLiteral("a/b/c.txt");
        QTest::newRow("backslashes separate") << QStringLiteral("a\\b\\c.txt") << QStringLiteral("a/b/c.txt");
        QTest::newRow("dots and doubled slashes") << QStringLiteral("./a//b/./c") << QStringLiteral("a/b/c");
        QTest::newRow("climb that stays inside") << QStringLiteral("a/b/../c") << QStringLiteral("a/c");
        QTest::newRow("folder with slash") << QStringLiteral("dir/") << QStringLiteral("dir");
        QTest::newRow("non-ASCII") << QStringLiteral("pasta/ação é.txt")
                                   << QStringLiteral("pasta/ação é.txt");
        QTest::newRow("parent") << QStringLiteral("../x") << QString();
        QTest::newRow("climb out after a folder") << QStringLiteral("a/../../x") << QString();
        QTest::newRow("backslash climb") << QStringLiteral("..\\..\\x") << QString();
        QTest::newRow("mixed climb") << QStringLiteral("a\\../..\\x") << QString();
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << QString();
        QTest::newRow("absolute with backslash") << QStringLiteral("\\Windows\\x.dll") << QString();
        QTest::newRow("network path") << QStringLiteral("\\\\server\\share\\x") << QString();
        QTest::newRow("drive") << QStringLiteral("C:/x") << QString();
        QTest::newRow("drive-relative") << QStringLiteral("C:x") << QString();
        QTest::newRow("drive with backslash") << QStringLiteral("c:\\x") << QString();
        QTest::newRow("data stream") << QStringLiteral("dir/file.txt:stream") << QString();
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("only a dot") << QStringLiteral(".") << QString();
        QTest::newRow("climbs back to the folder itself") << QStringLiteral("a/..") << QString();
    }

    void entryNamesMapInsideTheFolder() {
        QFETCH(QString, name);
        QFETCH(QString, relativePath);
        QCOMPARE(ZipExtractor::safeRelativePath(name).value_or(QString()), relativePath);
    }

    void extractsArchivesExactly_data() {
        QTest::addColumn<ZipTestArchive>("archive");
        QTest::addColumn<Tree>("tree");

        const QByteArray big = ZipTestArchive::randomBytes(600 * 1024, 7);
        QTest::newRow("nested folders, empty files and a large file")
            << ZipTestArchive()
                   .folder(QStringLiteral("game/"))
                   .file(QStringLiteral("game/bin/run.sh"), "#!/bin/sh\necho hi\n", 0755)
                   .folder(QStringLiteral("game/data/"))
                   .file(QStringLiteral("game/data/empty.dat"))
                   .file(QStringLiteral("game/data/big.bin"), big)
                   .file(QStringLiteral("game/data/ação é.txt"), "acentos\n")
                   .folder(QStringLiteral("game/empty/"))
                   .file(QStringLiteral("deep/a/b/c/d.txt"), "deep")
                   .file(QStringLiteral("readme.txt"), "Olá\r\n")
            << Tree{{QStringLiteral("game/"), {}},
                    {QStringLiteral("game/bin/"), {}},
                    {QStringLiteral("game/bin/run.sh"), "#!/bin/sh\necho hi\n"},
                    {QStringLiteral("game/data/"), {}},
                    {QStringLiteral("game/data/empty.dat"), {}},
                    {QStringLiteral("game/data/big.bin"), big},
                    {QStringLiteral("game/data/ação é.txt"), "acentos\n"},
                    {QStringLiteral("game/empty/"), {}},
                    {QStringLiteral("deep/"), {}},
                    {QStringLiteral("deep/a/"), {}},
                    {QStringLiteral("deep/a/b/"), {}},
                    {QStringLiteral("deep/a/b/c/"), {}},
                    {QStringLiteral("deep/a/b/c/d.txt"), "deep"},
                    {QStringLiteral("readme.txt"), "Olá\r\n"}};
        QTest::newRow("empty archive") << ZipTestArchive() << Tree();
        QTest::newRow("one entry") << ZipTestArchive().file(QStringLiteral("only.txt"), "1")
                                   << Tree{{QStringLiteral("only.txt"), "1"}};
        QTest::newRow("a later entry of the same name wins")
            << ZipTestArchive()
                   .file(QStringLiteral("x.txt"), "the first and longer content")
                   .file(QStringLiteral("x.txt"), "second")
            << Tree{{QStringLiteral("x.txt"), "second"}};
        QTest::newRow("climb that stays inside") << ZipTestArchive().file(QStringLiteral("a/../b.txt"), "b")
                                                 << Tree{{QStringLiteral("b.txt"), "b"}};
        // ZIP cannot carry hard links: the writer stores one as an empty file, and it comes out as
        // a file of its own.
        QTest::newRow("hard link entry")
            << ZipTestArchive()
                   .file(QStringLiteral("target.txt"), "data")
                   .hardlink(QStringLiteral("hard"), QStringLiteral("target.txt"))
            << Tree{{QStringLiteral("target.txt"), "data"}, {QStringLiteral("hard"), {}}};
        // The reader reports a pipe entry as a plain file.
        QTest::newRow("named pipe entry") << ZipTestArchive().special(QStringLiteral("pipe"), 0010644)
                                          << Tree{{QStringLiteral("pipe"), "special"}};
    }

    void extractsArchivesExactly() {
        QFETCH(ZipTestArchive, archive);
        QFETCH(Tree, tree);
        archive.writeTo(m_zip);

        const Outcome outcome = extract(m_zip, m_game);
        QCOMPARE(outcome.failure, QString());
        QVERIFY(outcome.done);
        QCOMPARE(outcome.progress, fractions(archive.entryCount(), archive.entryCount()));
        if (!outcome.progress.isEmpty())
            QVERIFY(outcome.progress.last() == 1.0);
        compareTrees(snapshot(m_game), tree);
        QCOMPARE(snapshot(m_sentinel), Tree());
    }

    void replacesExistingFiles() {
        QVERIFY(QDir().mkpath(m_game + QStringLiteral("/sub")));
        QFile old(m_game + QStringLiteral("/data.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100, 'o'));
        old.close();
        QFile kept(m_game + QStringLiteral("/sub/old.txt"));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("old");
        kept.close();

        ZipTestArchive()
            .file(QStringLiteral("data.txt"), "new")
            .folder(QStringLiteral("sub/"))
            .file(QStringLiteral("sub/new.txt"), "n")
            .writeTo(m_zip);
        const Outcome outcome = extract(m_zip, m_game);
        QCOMPARE(outcome.failure, QString());
        compareTrees(snapshot(m_game), Tree{{QStringLiteral("data.txt"), "new"},
                                            {QStringLiteral("sub/"), {}},
                                            {QStringLiteral("sub/old.txt"), "old"},
                                            {QStringLiteral("sub/new.txt"), "n"}});
    }

    void refusesEntriesThatLeaveTheFolder_data() {
        QTest::addColumn<ZipTestArchive>("archive");
        QTest::addColumn<QString>("existingLink");
        QTest::addColumn<QString>("existingLinkTarget");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("entriesDone");
        QTest::addColumn<Tree>("tree");

        const QString evil = QStringLiteral("evil.txt");
        const Tree ok{{QStringLiteral("ok.txt"), "ok"}};
        const Tree link{{QStringLiteral("link"), "@link"}};
        QTest::newRow("parent climb")
            << ZipTestArchive().file(QStringLiteral("../sentinel/evil.txt"), "x") << QString() << QString()
            << QStringLiteral("../sentinel/evil.txt") << 0 << Tree();
        QTest::newRow("climb after good entries")
            << ZipTestArchive()
                   .file(QStringLiteral("ok.txt"), "ok")
                   .file(QStringLiteral("a/b/../../../sentinel/evil.txt"), "x")
            << QString() << QString() << QStringLiteral("a/b/../../../sentinel/evil.txt") << 0 << Tree();
        // The reader already turns backslashes into slashes in the names it reports.
        QTest::newRow("backslash climb")
            << ZipTestArchive().file(QStringLiteral("..\\sentinel\\evil.txt"), "x") << QString() << QString()
            << QStringLiteral("../sentinel/evil.txt") << 0 << Tree();
        QTest::newRow("absolute name") << ZipTestArchive().file(m_sentinel + u'/' + evil, "x") << QString()
                                       << QString() << m_sentinel + u'/' + evil << 0 << Tree();
        QTest::newRow("network name")
            << ZipTestArchive().file(QStringLiteral("\\\\server\\share\\evil.txt"), "x") << QString()
            << QString() << QStringLiteral("//server/share/evil.txt") << 0 << Tree();
        QTest::newRow("drive") << ZipTestArchive().file(QStringLiteral("C:/evil.txt"), "x") << QString()
                               << QString() << QStringLiteral("C:/evil.txt") << 0 << Tree();
        QTest::newRow("drive-relative")
            << ZipTestArchive().file(QStringLiteral("C:evil.txt"), "x") << QString() << QString()
            << QStringLiteral("C:evil.txt") << 0 << Tree();
        QTest::newRow("data stream") << ZipTestArchive()
                                            .file(QStringLiteral("ok.txt"), "ok")
                                            .file(QStringLiteral("ok.txt:hidden"), "x")
                                     << QString() << QString() << QStringLiteral("ok.txt:hidden") << 0
                                     << Tree();
        QTest::newRow("name of the folder itself")
            << ZipTestArchive().folder(QStringLiteral("a/../")) << QString() << QString()
            << QStringLiteral("a/../") << 0 << Tree();
        QTest::newRow("link to outside")
            << ZipTestArchive().symlink(QStringLiteral("link"), QStringLiteral("../sentinel")) << QString()
            << QString() << QStringLiteral("link") << 0 << Tree();
        QTest::newRow("absolute link") << ZipTestArchive().symlink(QStringLiteral("link"), m_sentinel)
                                       << QString() << QString() << QStringLiteral("link") << 0 << Tree();
        QTest::newRow("link that stays inside")
            << ZipTestArchive()
                   .file(QStringLiteral("ok.txt"), "ok")
                   .symlink(QStringLiteral("inner"), QStringLiteral("ok.txt"))
            << QString() << QString() << QStringLiteral("inner") << 0 << Tree();
        QTest::newRow("link, then a file through it")
            << ZipTestArchive()
                   .symlink(QStringLiteral("link"), QStringLiteral("../sentinel"))
                   .file(QStringLiteral("link/evil.txt"), "x")
            << QString() << QString() << QStringLiteral("link") << 0 << Tree();
        QTest::newRow("character device") << ZipTestArchive().special(QStringLiteral("tty"), 0020644)
                                          << QString() << QString() << QStringLiteral("tty") << 0 << Tree();
        QTest::newRow("block device") << ZipTestArchive().special(QStringLiteral("disk"), 0060644)
                                      << QString() << QString() << QStringLiteral("disk") << 0 << Tree();
        QTest::newRow("file through an existing link")
            << ZipTestArchive().file(QStringLiteral("link/evil.txt"), "x") << QStringLiteral("link")
            << QStringLiteral("../sentinel") << QStringLiteral("link/evil.txt") << 0 << link;
        QTest::newRow("folder through an existing link")
            << ZipTestArchive().folder(QStringLiteral("link/sub/")) << QStringLiteral("link")
            << QStringLiteral("../sentinel") << QStringLiteral("link/sub/") << 0 << link;
        QTest::newRow("file onto an existing link")
            << ZipTestArchive().file(QStringLiteral("link"), "x") << QStringLiteral("link")
            << QStringLiteral("../sentinel/victim.txt") << QStringLiteral("link") << 0 << link;
        QTest::newRow("file used as a folder")
            << ZipTestArchive().file(QStringLiteral("ok.txt"), "ok").file(QStringLiteral("ok.txt/x"), "x")
            << QString() << QString() << QStringLiteral("ok.txt/x") << 1 << ok;
        QTest::newRow("folder used as a file")
            << ZipTestArchive().folder(QStringLiteral("d/")).file(QStringLiteral("d"), "x") << QString()
            << QString() << QStringLiteral("d") << 1 << Tree{{QStringLiteral("d/"), {}}};
    }

    void refusesEntriesThatLeaveTheFolder() {
        QFETCH(ZipTestArchive, archive);
        QFETCH(QString, existingLink);
        QFETCH(QString, existingLinkTarget);
        QFETCH(QString, entry);
        QFETCH(int, entriesDone);
        QFETCH(Tree, tree);
        archive.writeTo(m_zip);
        if (!existingLink.isEmpty())
            QVERIFY(QFile::link(existingLinkTarget, m_game + u'/' + existingLink));

        const Outcome outcome = extract(m_zip, m_game);
        QVERIFY(!outcome.done);
        QVERIFY2(outcome.failure.startsWith(QStringLiteral("Entrada '%1' do ZIP recusada: ").arg(entry)),
                 qPrintable(outcome.failure));
        QCOMPARE(outcome.progress, fractions(entriesDone, archive.entryCount()));
        // A name or kind of entry that is refused stops the archive before anything is written;
        // what only shows while writing leaves the entries before it. Nothing else appears, no link
        // is made, and nothing lands outside the game folder.
        compareTrees(snapshot(m_game), tree);
        QCOMPARE(snapshot(m_sentinel), Tree());
        QCOMPARE(
            QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("game"), QStringLiteral("sentinel")}));
    }

    void filesGetOrdinaryModes_data() {
        QTest::addColumn<int>("archived");
        QTest::addColumn<int>("extracted");

        QTest::newRow("executable") << 0755 << 0755;
        QTest::newRow("owner-only executable") << 0700 << 0755;
        QTest::newRow("plain") << 0644 << 0644;
        QTest::newRow("owner-only") << 0600 << 0644;
        QTest::newRow("read-only") << 0444 << 0644;
        QTest::newRow("world-writable") << 0666 << 0644;
        QTest::newRow("set-user-id") << 04755 << 0755;
        QTest::newRow("every special bit") << 07777 << 0755;
    }

    void filesGetOrdinaryModes() {
#ifdef Q_OS_UNIX
        QFETCH(int, archived);
        QFETCH(int, extracted);
        // Also over an existing file, whose mode open() alone would keep.
        QFile existing(m_game + QStringLiteral("/again"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        ZipTestArchive()
            .file(QStringLiteral("program"), "x", archived)
            .file(QStringLiteral("again"), "y", archived)
            .writeTo(m_zip);
        QCOMPARE(extract(m_zip, m_game).failure, QString());
        for (const QString& name : {QStringLiteral("program"), QStringLiteral("again")}) {
            struct stat status {};
            QCOMPARE(::stat(QFile::encodeName(m_game + u'/' + name).constData(), &status), 0);
            QCOMPARE(static_cast<int>(status.st_mode & 07777), extracted);
        }
#else
        QSKIP("Unix modes only");
#endif
    }

    void namesSurviveAPlainLocale() {
#ifdef Q_OS_UNIX
        ZipTestArchive().file(QStringLiteral("ação/é.txt"), "x").writeTo(m_zip);
        std::setlocale(LC_ALL, "C");
        const Outcome outcome = extract(m_zip, m_game);
        std::setlocale(LC_ALL, "");
        QCOMPARE(outcome.failure, QString());
        compareTrees(snapshot(m_game), Tree{{QStringLiteral("ação/"), {}},
                                            { QStringLiteral("ação/é.txt"),
                                              "x" }});
#else
        QSKIP("locale character sets matter only on Unix");
#endif
    }

    void damagedArchivesFail_data() {
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QString>("failure");

        // Without its central directory the archive goes to the streaming reader, which finds the
        // data cut off while counting the entries.
        QTest::newRow("truncated")
            << Damage::Truncated
            << QStringLiteral("Arquivo ZIP corrompido na entrada 'big.bin': ZIP decompression failed");
        QTest::newRow("corrupt data")
            << Damage::CorruptData << QStringLiteral("Falha ao extrair 'big.bin': ZIP bad CRC");
        QTest::newRow("not a ZIP")
            << Damage::NotZip
            << QStringLiteral("Arquivo ZIP inválido ou ilegível (%1): Unrecognized archive format")
                   .arg(m_zip);
        QTest::newRow("empty file")
            << Damage::EmptyFile
            << QStringLiteral("Arquivo ZIP inválido ou ilegível (%1): Unrecognized archive format")
                   .arg(m_zip);
        QTest::newRow("missing file")
            << Damage::MissingFile
            << QStringLiteral("Arquivo ZIP inválido ou ilegível (%1): Failed to open '%1'").arg(m_zip);
    }

    void damagedArchivesFail() {
        QFETCH(Damage, damage);
        QFETCH(QString, failure);
        ZipTestArchive()
            .file(QStringLiteral("big.bin"), ZipTestArchive::randomBytes(300 * 1024, 3))
            .file(QStringLiteral("after.txt"), "after")
            .writeTo(m_zip);
        QFile file(m_zip);
        switch (damage) {
        case Damage::Truncated:
            QVERIFY(file.resize(file.size() / 2));
            break;
        case Damage::CorruptData: {
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(100 * 1024));
            file.write(QByteArray(64, 'X'));
            file.close();
            break;
        }
        case Damage::NotZip:
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("this is a text file, not an archive\n");
            file.close();
            break;
        case Damage::EmptyFile:
            QVERIFY(file.resize(0));
            break;
        case Damage::MissingFile:
            QVERIFY(file.remove());
            break;
        }

        const Outcome outcome = extract(m_zip, m_game);
        QVERIFY(!outcome.done);
        QVERIFY2(outcome.failure.startsWith(failure), qPrintable(outcome.failure));
        QCOMPARE(outcome.progress, QList<double>());
        // A damaged entry leaves no partial file behind.
        QCOMPARE(snapshot(m_game), Tree());
    }

    void lostWorkerBecomesAFailure_data() {
        QTest::addColumn<LostWorker>("scenario");
        QTest::addColumn<QList<double>>("progress");
        QTest::addColumn<QString>("failure");

        QTest::newRow("returns without an answer")
            << LostWorker::ReturnsSilently << QList<double>() << ExtractionWorker::lostWorkerMessage;
        QTest::newRow("throws after progress")
            << LostWorker::ThrowsAfterProgress << QList<double>{0.5}
            << ExtractionWorker::lostWorkerMessage + QStringLiteral(": disco sumiu");
        QTest::newRow("nothing after done") << LostWorker::ExtraAfterDone << QList<double>{1.0} << QString();
        QTest::newRow("nothing after a failure")
            << LostWorker::ExtraAfterFailure << QList<double>{0.25} << QStringLiteral("primeira falha");
    }

    void lostWorkerBecomesAFailure() {
        QFETCH(LostWorker, scenario);
        QFETCH(QList<double>, progress);
        QFETCH(QString, failure);
        const auto entryPoint = [scenario](const ExtractionMessage&, ExtractionPort* port) {
            switch (scenario) {
            case LostWorker::ReturnsSilently:
                return;
            case LostWorker::ThrowsAfterProgress:
                port->send(0.5);
                throw std::runtime_error("disco sumiu");
            case LostWorker::ExtraAfterDone:
                port->send(1.0);
                port->send(ExtractionDone{});
                port->send(0.75);
                port->send(ExtractionFailure{QStringLiteral("tarde demais"), QString()});
                return;
            case LostWorker::ExtraAfterFailure:
                port->send(0.25);
                port->send(ExtractionFailure{QStringLiteral("primeira falha"), QString()});
                port->send(0.5);
                port->send(ExtractionDone{});
                return;
            }
        };
        const Outcome outcome = extract(m_zip, m_game, entryPoint);
        QCOMPARE(outcome.progress, progress);
        QCOMPARE(outcome.failure, failure);
        QCOMPARE(outcome.done, failure.isEmpty());
    }

    // The worker waits after each message until a timer on the event loop lets it go on, so the
    // extraction can only finish if the loop keeps running while the worker is busy.
    void eventLoopRunsWhileTheWorkerWorks() {
        QSemaphore resume;
        std::atomic<QThread*> workerThread = nullptr;
        const auto entryPoint = [&resume, &workerThread](const ExtractionMessage&, ExtractionPort* port) {
            workerThread = QThread::currentThread();
            for (int step = 1; step <= 3; ++step) {
                port->send(step / 3.0);
                if (!resume.tryAcquire(1, 10000)) {
                    port->send(ExtractionFailure{QStringLiteral("the event loop stood still"), QString()});
                    return;
                }
            }
            port->send(ExtractionDone{});
        };
        QStringList events;
        qsizetype releasedFor = 0;
        QTimer timer;
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, this, [&]() {
            const qsizetype received = events.count(QStringLiteral("progress"));
            if (received > releasedFor) {
                events.append(QStringLiteral("tick"));
                releasedFor = received;
                resume.release();
            }
        });
        timer.start();
        QList<double> progress;
        AsyncTest::run(ExtractionWorker::extract(
            m_zip, m_game,
            [&](double fraction) {
                progress.append(fraction);
                events.append(QStringLiteral("progress"));
            },
            entryPoint));
        QCOMPARE(progress, (QList<double>{1 / 3.0, 2 / 3.0, 1.0}));
        QCOMPARE(events,
                 (QStringList{QStringLiteral("progress"), QStringLiteral("tick"), QStringLiteral("progress"),
                              QStringLiteral("tick"), QStringLiteral("progress"), QStringLiteral("tick")}));
        QVERIFY(workerThread.load() != nullptr);
        QVERIFY(workerThread.load() != QThread::currentThread());
    }

    void largeExtractionLeavesTheLoopFree() {
        ZipTestArchive archive;
        Tree expected;
        for (int i = 0; i < 48; ++i) {
            const QString name = QStringLiteral("data/part%1.bin").arg(i);
            const QByteArray content = ZipTestArchive::randomBytes(384 * 1024, static_cast<quint32>(100 + i));
            archive.file(name, content);
            expected.insert(name, content);
        }
        expected.insert(QStringLiteral("data/"), {});
        archive.writeTo(m_zip);

        int ticks = 0;
        QTimer timer;
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [&ticks]() { ++ticks; });
        timer.start();
        const Outcome outcome = extract(m_zip, m_game);
        const int ticksBeforeDone = ticks;
        timer.stop();
        QCOMPARE(outcome.failure, QString());
        QCOMPARE(outcome.progress, fractions(48, 48));
        QVERIFY2(ticksBeforeDone > 0, "the event loop did not run during the extraction");
        compareTrees(snapshot(m_game), expected);
    }

    // Destroying a worker whose extraction still runs stops it and waits for its thread.
    void destroyingTheWorkerStopsIt() {
        std::atomic<bool> running = false;
        std::atomic<bool> returned = false;
        auto* worker =
            new ExtractionWorker(ExtractionMessage{m_zip, m_game},
                                 [&running, &returned](const ExtractionMessage&, ExtractionPort* port) {
                                     running = true;
                                     while (!port->isCancelled())
                                         QThread::msleep(1);
                                     returned = true;
                                 });
        worker->start();
        QVERIFY(AsyncTest::waitUntil([&running]() { return running.load(); }));
        delete worker;
        QVERIFY(returned.load());
    }

private:
    QTemporaryDir m_dir;
    QString m_root;
    QString m_game;
    QString m_sentinel;
    QString m_zip;
};

QTEST_GUILESS_MAIN(ZipExtractorTest)
#include "test_zipextractor.moc"
