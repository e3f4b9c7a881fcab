/*
 * Extracts ZIP archives into a temporary game folder and compares the resulting tree, the reported
 * progress and the error text with what each case expects. Most tests write an archive to m_zip,
 * run extract(), which drives ExtractionWorker to its end and gathers an Outcome, and then read
 * the folder back with snapshot(). A sentinel folder beside the game folder shows whether anything
 * was written outside. Other tests replace the worker's entry point to script its messages, or run
 * ZipExtractor directly to watch the file grow. init() rebuilds both folders and removes the
 * archive, so each case has to write its own.
 */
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
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QStandardPaths>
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

using namespace Qt::StringLiterals;

// A folder's contents: relative path → file contents; folders end with "/", links read "@link",
// files with more than one name read "@hardlink".
using Tree = QMap<QString, QByteArray>;

namespace {

// Walks the folder and records each path relative to root. The kinds are tested in a fixed order:
// links first, since isDir() and isFile() follow a link and would report what it points to.
Tree snapshot(const QString& root) {
    Tree tree;
    // Hidden and System make the walk also list dot files, broken links and special files. Without
    // the flag for following links, it lists a linked folder but does not enter it.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(root).relativeFilePath(path);
        if (info.isSymbolicLink()) {
            tree.insert(relative, "@link");
        } else if (info.isDir()) {
            // The trailing slash keeps a folder apart from an empty file of the same name, as both
            // have empty contents.
            tree.insert(relative + u'/', QByteArray());
        } else if (!info.isFile()) {
            tree.insert(relative, "@special");
        } else {
#ifdef Q_OS_UNIX
            struct stat status {};
            // A link count above 1 means another name shares the file, which reading its contents
            // would not reveal.
            if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && status.st_nlink > 1) {
                tree.insert(relative, "@hardlink");
                continue;
            }
#endif
            QFile file(path);
            // A file that can't be opened gets a marker, so it can't pass for an empty one.
            tree.insert(relative,
                        file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("@unreadable"));
        }
    }
    return tree;
}

// Keys come sorted from the map, so the order in which entries were written plays no part. Once
// they match, contents are compared one by one, and a failure names the file and does not print
// its data.
void compareTrees(const Tree& actual, const Tree& expected) {
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.value(it.key()) == it.value(), qPrintable(u"contents of %1"_s.arg(it.key())));
}

// The progress expected after done of total entries: 1 of 2 gives 0.5, 2 of 2 gives 0.5 and 1.0.
// With done at 0 the list is empty and nothing is divided, so an archive without entries works
// too.
QList<double> fractions(qsizetype done, qsizetype total) {
    QList<double> list;
    for (qsizetype i = 1; i <= done; ++i)
        list.append(static_cast<double>(i) / static_cast<double>(total));
    return list;
}

// What one extraction reported. After extract() either done is true or failure holds the message
// of the exception.
struct Outcome {
    QList<double> progress;
    bool done = false;
    QString failure;
};

// Runs the extraction until its task finishes, so the callback's reference to the local outcome
// stays valid throughout. An empty entry point leaves the worker to its real work. Only Exception
// becomes a failure text; another kind of exception escapes to the test.
Outcome extract(const QString& zipPath, const QString& outPath,
                ExtractionWorker::EntryPoint entryPoint = {}) {
    Outcome outcome;
    try {
        AsyncTest::run(ExtractionWorker::extract(
            zipPath, outPath, [&outcome](double fraction) { outcome.progress.append(fraction); },
            std::move(entryPoint)));
        // Reached only when the task ended without throwing.
        outcome.done = true;
    } catch (const Exception& error) {
        outcome.failure = error.message();
    }
    return outcome;
}

enum class Damage { Truncated, CorruptData, NotZip, EmptyFile, MissingFile };
// What a scripted worker does in place of extracting; the messages sent for each value are in the
// entry point of lostWorkerBecomesAFailure().
enum class LostWorker { ReturnsSilently, ThrowsAfterProgress, ExtraAfterDone, ExtraAfterFailure };

} // namespace

Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(LostWorker)

class ZipExtractorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sets only the paths. The data functions run later and may build m_zip and m_sentinel into
    // their rows. The archive lies outside root, so it does not show up when root is listed.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_root = m_dir.filePath(u"root"_s);
        m_game = m_root + u"/game"_s;
        m_sentinel = m_root + u"/sentinel"_s;
        m_zip = m_dir.filePath(u"archive.zip"_s);
    }

    // Each case starts from an empty game folder next to an empty sentinel folder.
    void init() {
        // The second condition accepts a root that does not exist yet, as before the first case.
        // Removing the whole root also clears links and stray files that a previous case left.
        QVERIFY(QDir(m_root).removeRecursively() || !QFileInfo::exists(m_root));
        QVERIFY(QDir().mkpath(m_game));
        QVERIFY(QDir().mkpath(m_sentinel));
        // The result is not checked because there may be no archive to remove.
        QFile::remove(m_zip);
    }

    // An empty relativePath stands for a refused name. Backslashes count as separators whatever
    // the platform, and a colon is refused both as a drive and as a data stream.
    void entryNamesMapInsideTheFolder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("relativePath");

        QTest::newRow("file") << u"file.txt"_s << u"file.txt"_s;
        QTest::newRow("nested") << u"a/b/c.txt"_s << u"a/b/c.txt"_s;
        QTest::newRow("backslashes separate") << u"a\\b\\c.txt"_s << u"a/b/c.txt"_s;
        QTest::newRow("dots and doubled slashes") << u"./a//b/./c"_s << u"a/b/c"_s;
        // A climb is judged by where it ends up: b is undone by "..", so the path resolves to a/c
        // and is accepted, while a/../../x goes one level above the start and is refused.
        QTest::newRow("climb that stays inside") << u"a/b/../c"_s << u"a/c"_s;
        QTest::newRow("folder with slash") << u"dir/"_s << u"dir"_s;
        QTest::newRow("non-ASCII") << u"pasta/ação é.txt"_s << u"pasta/ação é.txt"_s;
        QTest::newRow("parent") << u"../x"_s << QString();
        QTest::newRow("climb out after a folder") << u"a/../../x"_s << QString();
        QTest::newRow("backslash climb") << u"..\\..\\x"_s << QString();
        QTest::newRow("mixed climb") << u"a\\../..\\x"_s << QString();
        QTest::newRow("absolute") << u"/etc/passwd"_s << QString();
        QTest::newRow("absolute with backslash") << u"\\Windows\\x.dll"_s << QString();
        QTest::newRow("network path") << u"\\\\server\\share\\x"_s << QString();
        QTest::newRow("drive") << u"C:/x"_s << QString();
        QTest::newRow("drive-relative") << u"C:x"_s << QString();
        QTest::newRow("drive with backslash") << u"c:\\x"_s << QString();
        QTest::newRow("data stream") << u"dir/file.txt:stream"_s << QString();
        QTest::newRow("NUL") << u"a"_s + QChar(u'\0') + u"b"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("only a dot") << u"."_s << QString();
        // The name resolves to nothing, which leaves no path to write to.
        QTest::newRow("climbs back to the folder itself") << u"a/.."_s << QString();
    }

    void entryNamesMapInsideTheFolder() {
        QFETCH(QString, name);
        QFETCH(QString, relativePath);
        // No value and an empty path both read as an empty string here, matching the rows that
        // expect a refusal.
        QCOMPARE(ZipExtractor::safeRelativePath(name).value_or(QString()), relativePath);
    }

    void extractsArchivesExactly_data() {
        QTest::addColumn<ZipTestArchive>("archive");
        QTest::addColumn<Tree>("tree");

        const QByteArray big = ZipTestArchive::randomBytes(600 * 1024, 7);
        QTest::newRow("nested folders, empty files and a large file")
            << ZipTestArchive()
                   .folder(u"game/"_s)
                   .file(u"game/bin/run.sh"_s, "#!/bin/sh\necho hi\n", 0755)
                   .folder(u"game/data/"_s)
                   .file(u"game/data/empty.dat"_s)
                   .file(u"game/data/big.bin"_s, big)
                   .file(u"game/data/ação é.txt"_s, "acentos\n")
                   .folder(u"game/empty/"_s)
                   .file(u"deep/a/b/c/d.txt"_s, "deep")
                   .file(u"readme.txt"_s, "Olá\r\n")
            << Tree{{u"game/"_s, {}},
                    {u"game/bin/"_s, {}},
                    {u"game/bin/run.sh"_s, "#!/bin/sh\necho hi\n"},
                    {u"game/data/"_s, {}},
                    {u"game/data/empty.dat"_s, {}},
                    {u"game/data/big.bin"_s, big},
                    {u"game/data/ação é.txt"_s, "acentos\n"},
                    {u"game/empty/"_s, {}},
                    {u"deep/"_s, {}},
                    {u"deep/a/"_s, {}},
                    {u"deep/a/b/"_s, {}},
                    {u"deep/a/b/c/"_s, {}},
                    {u"deep/a/b/c/d.txt"_s, "deep"},
                    {u"readme.txt"_s, "Olá\r\n"}};
        // No entries means no progress messages at all, the one case where the list must stay
        // empty on success.
        QTest::newRow("empty archive") << ZipTestArchive() << Tree();
        QTest::newRow("one entry") << ZipTestArchive().file(u"only.txt"_s, "1") << Tree{{u"only.txt"_s, "1"}};
        // The first content is longer than the second, so writing over the file without cutting it
        // would leave the rest of the first text behind.
        QTest::newRow("a later entry of the same name wins")
            << ZipTestArchive().file(u"x.txt"_s, "the first and longer content").file(u"x.txt"_s, "second")
            << Tree{{u"x.txt"_s, "second"}};
        // The folder a is named only to be left again, so it must not be created.
        QTest::newRow("climb that stays inside")
            << ZipTestArchive().file(u"a/../b.txt"_s, "b") << Tree{{u"b.txt"_s, "b"}};
        // ZIP cannot carry hard links: the writer stores one as an empty file, and it comes out as
        // a file of its own.
        QTest::newRow("hard link entry")
            << ZipTestArchive().file(u"target.txt"_s, "data").hardlink(u"hard"_s, u"target.txt"_s)
            << Tree{{u"target.txt"_s, "data"}, {u"hard"_s, {}}};
        // The reader reports a pipe entry as a plain file.
        QTest::newRow("named pipe entry")
            << ZipTestArchive().special(u"pipe"_s, 0010644) << Tree{{u"pipe"_s, "special"}};
    }

    // Checks four things after each archive: no failure, one progress step for each entry, folders
    // included, the exact tree, and an untouched sentinel folder.
    void extractsArchivesExactly() {
        QFETCH(ZipTestArchive, archive);
        QFETCH(Tree, tree);
        archive.writeTo(m_zip);

        const Outcome outcome = extract(m_zip, m_game);
        QCOMPARE(outcome.failure, QString());
        QVERIFY(outcome.done);
        QCOMPARE(outcome.progress, fractions(archive.entryCount(), archive.entryCount()));
        // The last step must be 1.0 exactly; an archive without entries has no last step to look
        // at.
        if (!outcome.progress.isEmpty())
            QVERIFY(outcome.progress.last() == 1.0);
        compareTrees(snapshot(m_game), tree);
        QCOMPARE(snapshot(m_sentinel), Tree());
    }

    // A file the archive names is replaced, one it does not name stays. The folder sub/ already
    // exists and has to be accepted as it is, not emptied.
    void replacesExistingFiles() {
        QVERIFY(QDir().mkpath(m_game + u"/sub"_s));
        QFile old(m_game + u"/data.txt"_s);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the three bytes of "new", so leftovers of the old file would show in the
        // comparison.
        old.write(QByteArray(100, 'o'));
        old.close();
        QFile kept(m_game + u"/sub/old.txt"_s);
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("old");
        kept.close();

        ZipTestArchive()
            .file(u"data.txt"_s, "new")
            .folder(u"sub/"_s)
            .file(u"sub/new.txt"_s, "n")
            .writeTo(m_zip);
        const Outcome outcome = extract(m_zip, m_game);
        QCOMPARE(outcome.failure, QString());
        compareTrees(snapshot(m_game), Tree{{u"data.txt"_s, "new"},
                                            {u"sub/"_s, {}},
                                            {u"sub/old.txt"_s, "old"},
                                            {u"sub/new.txt"_s, "n"}});
    }

    // existingLink, when not empty, is made in the game folder before extraction and points to
    // existingLinkTarget. entriesDone counts the entries finished before the refusal, and tree is
    // what must then be in the game folder.
    void refusesEntriesThatLeaveTheFolder_data() {
        QTest::addColumn<ZipTestArchive>("archive");
        QTest::addColumn<QString>("existingLink");
        QTest::addColumn<QString>("existingLinkTarget");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("entriesDone");
        QTest::addColumn<Tree>("tree");

        const QString evil = u"evil.txt"_s;
        const Tree ok{{u"ok.txt"_s, "ok"}};
        const Tree link{{u"link"_s, "@link"}};
        QTest::newRow("parent climb") << ZipTestArchive().file(u"../sentinel/evil.txt"_s, "x") << QString()
                                      << QString() << u"../sentinel/evil.txt"_s << 0 << Tree();
        // ok.txt comes first and is in order, yet no entry is done and the tree is empty, because
        // the names are checked before anything is written.
        QTest::newRow("climb after good entries")
            << ZipTestArchive().file(u"ok.txt"_s, "ok").file(u"a/b/../../../sentinel/evil.txt"_s, "x")
            << QString() << QString() << u"a/b/../../../sentinel/evil.txt"_s << 0 << Tree();
        // The reader already turns backslashes into slashes in the names it reports.
        QTest::newRow("backslash climb")
            << ZipTestArchive().file(u"..\\sentinel\\evil.txt"_s, "x") << QString() << QString()
            << u"../sentinel/evil.txt"_s << 0 << Tree();
        // The name leads straight into the sentinel folder, so a write that got through would show
        // up in its snapshot.
        QTest::newRow("absolute name") << ZipTestArchive().file(m_sentinel + u'/' + evil, "x") << QString()
                                       << QString() << m_sentinel + u'/' + evil << 0 << Tree();
        QTest::newRow("network name")
            << ZipTestArchive().file(u"\\\\server\\share\\evil.txt"_s, "x") << QString() << QString()
            << u"//server/share/evil.txt"_s << 0 << Tree();
        QTest::newRow("drive") << ZipTestArchive().file(u"C:/evil.txt"_s, "x") << QString() << QString()
                               << u"C:/evil.txt"_s << 0 << Tree();
        QTest::newRow("drive-relative") << ZipTestArchive().file(u"C:evil.txt"_s, "x") << QString()
                                        << QString() << u"C:evil.txt"_s << 0 << Tree();
        QTest::newRow("data stream") << ZipTestArchive().file(u"ok.txt"_s, "ok").file(u"ok.txt:hidden"_s, "x")
                                     << QString() << QString() << u"ok.txt:hidden"_s << 0 << Tree();
        // The name resolves to the folder itself by way of a climb. It is refused, unlike plain
        // forms such as "./", which are skipped.
        QTest::newRow("name of the folder itself")
            << ZipTestArchive().folder(u"a/../"_s) << QString() << QString() << u"a/../"_s << 0 << Tree();
        QTest::newRow("link to outside") << ZipTestArchive().symlink(u"link"_s, u"../sentinel"_s) << QString()
                                         << QString() << u"link"_s << 0 << Tree();
        QTest::newRow("absolute link") << ZipTestArchive().symlink(u"link"_s, m_sentinel) << QString()
                                       << QString() << u"link"_s << 0 << Tree();
        // Links are refused for being links, even when the target lies inside the game folder.
        QTest::newRow("link that stays inside")
            << ZipTestArchive().file(u"ok.txt"_s, "ok").symlink(u"inner"_s, u"ok.txt"_s) << QString()
            << QString() << u"inner"_s << 0 << Tree();
        QTest::newRow("link, then a file through it")
            << ZipTestArchive().symlink(u"link"_s, u"../sentinel"_s).file(u"link/evil.txt"_s, "x")
            << QString() << QString() << u"link"_s << 0 << Tree();
        QTest::newRow("character device") << ZipTestArchive().special(u"tty"_s, 0020644) << QString()
                                          << QString() << u"tty"_s << 0 << Tree();
        QTest::newRow("block device") << ZipTestArchive().special(u"disk"_s, 0060644) << QString()
                                      << QString() << u"disk"_s << 0 << Tree();
        // Nothing in the archive is wrong here; the link is already on disk. Only a look at the
        // existing path can stop evil.txt from landing in the sentinel folder.
        QTest::newRow("file through an existing link")
            << ZipTestArchive().file(u"link/evil.txt"_s, "x") << u"link"_s << u"../sentinel"_s
            << u"link/evil.txt"_s << 0 << link;
        QTest::newRow("folder through an existing link")
            << ZipTestArchive().folder(u"link/sub/"_s) << u"link"_s << u"../sentinel"_s << u"link/sub/"_s << 0
            << link;
        // The target does not exist, so opening the link for writing would create victim.txt in
        // the sentinel folder.
        QTest::newRow("file onto an existing link") << ZipTestArchive().file(u"link"_s, "x") << u"link"_s
                                                    << u"../sentinel/victim.txt"_s << u"link"_s << 0 << link;
        // Both names are fine on their own. The clash shows when ok.txt is needed as a folder,
        // after it has been written, so one of two entries is done and the progress is just 0.5.
        QTest::newRow("file used as a folder")
            << ZipTestArchive().file(u"ok.txt"_s, "ok").file(u"ok.txt/x"_s, "x") << QString() << QString()
            << u"ok.txt/x"_s << 1 << ok;
        // The reverse clash: d/ is made first, then a file of the same name can't replace it, and
        // the folder stays.
        QTest::newRow("folder used as a file")
            << ZipTestArchive().folder(u"d/"_s).file(u"d"_s, "x") << QString() << QString() << u"d"_s << 1
            << Tree{{u"d/"_s, {}}};
    }

    // Sets up the link if the row has one, extracts, and expects a refusal that names the entry,
    // together with the state the row describes for progress and tree.
    void refusesEntriesThatLeaveTheFolder() {
        QFETCH(ZipTestArchive, archive);
        QFETCH(QString, existingLink);
        QFETCH(QString, existingLinkTarget);
        QFETCH(QString, entry);
        QFETCH(int, entriesDone);
        QFETCH(Tree, tree);
#ifdef Q_OS_WIN
        if (!existingLink.isEmpty())
            QSKIP("QFile::link makes a shortcut file on Windows, not a link the file system follows");
#endif
        archive.writeTo(m_zip);
        // A relative target is resolved from the folder holding the link, so "../sentinel" in the
        // game folder leads to the sentinel folder next to it.
        if (!existingLink.isEmpty())
            QVERIFY(QFile::link(existingLinkTarget, m_game + u'/' + existingLink));

        const Outcome outcome = extract(m_zip, m_game);
        QVERIFY(!outcome.done);
        // The entry name is part of the compared text, so a refusal of some other entry in the
        // archive does not pass.
        QVERIFY2(outcome.failure.startsWith(u"Entrada '%1' do ZIP recusada: "_s.arg(entry)),
                 qPrintable(outcome.failure));
        QCOMPARE(outcome.progress, fractions(entriesDone, archive.entryCount()));
        // A name or kind of entry that is refused stops the archive before anything is written;
        // what only shows while writing leaves the entries before it. Nothing else appears, no link
        // is made, and nothing lands outside the game folder.
        compareTrees(snapshot(m_game), tree);
        QCOMPARE(snapshot(m_sentinel), Tree());
        // Lists root itself, which catches anything dropped beside the two folders that neither
        // snapshot would see.
        QCOMPARE(
            QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            (QStringList{u"game"_s, u"sentinel"_s}));
    }

    // Modes with execute bits come out as 0755 and modes without as 0644; 0700 widens to 0755 and
    // 0666 narrows to 0644. The bits above 0777 are dropped, so 04755 loses its set-user-id bit.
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
        QFile existing(m_game + u"/again"_s);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        // One entry makes a new file and the other replaces the existing one; both must end with
        // the same mode.
        ZipTestArchive().file(u"program"_s, "x", archived).file(u"again"_s, "y", archived).writeTo(m_zip);
        QCOMPARE(extract(m_zip, m_game).failure, QString());
        for (const QString& name : {u"program"_s, u"again"_s}) {
            struct stat status {};
            QCOMPARE(::stat(QFile::encodeName(m_game + u'/' + name).constData(), &status), 0);
            // The mask keeps the set-user-id, set-group-id and sticky bits in the comparison along
            // with the permissions, so one that survived would fail the test.
            QCOMPARE(static_cast<int>(status.st_mode & 07777), extracted);
        }
#else
        QSKIP("Unix modes only");
#endif
    }

    // Under the C locale, converting names through the locale's character set can't represent
    // "ação" or "é", so the names must reach the disk without depending on it.
    void namesSurviveAPlainLocale() {
#ifdef Q_OS_UNIX
        ZipTestArchive().file(u"ação/é.txt"_s, "x").writeTo(m_zip);
        std::setlocale(LC_ALL, "C");
        const Outcome outcome = extract(m_zip, m_game);
        // The locale belongs to the whole process, so it is set back from the environment before
        // the checks, which may leave the function early.
        std::setlocale(LC_ALL, "");
        QCOMPARE(outcome.failure, QString());
        compareTrees(snapshot(m_game), Tree{{u"ação/"_s, {}}, { u"ação/é.txt"_s, "x" }});
#else
        QSKIP("locale character sets matter only on Unix");
#endif
    }

    // The messages that hold a path take it from m_zip, which initTestCase() has set before this
    // runs.
    void damagedArchivesFail_data() {
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QString>("failure");

        // Without its central directory the archive goes to the streaming reader, which finds the
        // data cut off while counting the entries.
        QTest::newRow("truncated")
            << Damage::Truncated
            << u"Arquivo ZIP corrompido na entrada 'big.bin': ZIP decompression failed"_s;
        QTest::newRow("corrupt data") << Damage::CorruptData << u"Falha ao extrair 'big.bin': ZIP bad CRC"_s;
        QTest::newRow("not a ZIP")
            << Damage::NotZip
            << u"Arquivo ZIP inválido ou ilegível (%1): Unrecognized archive format"_s.arg(m_zip);
        QTest::newRow("empty file")
            << Damage::EmptyFile
            << u"Arquivo ZIP inválido ou ilegível (%1): Unrecognized archive format"_s.arg(m_zip);
        QTest::newRow("missing file")
            << Damage::MissingFile
            << u"Arquivo ZIP inválido ou ilegível (%1): Failed to open '%1'"_s.arg(m_zip);
    }

    // Starts from a good archive with two files and damages it in one way. big.bin comes first, so
    // a fault in it must also keep after.txt from being written.
    void damagedArchivesFail() {
        QFETCH(Damage, damage);
        QFETCH(QString, failure);
        ZipTestArchive()
            .file(u"big.bin"_s, ZipTestArchive::randomBytes(300 * 1024, 3))
            .file(u"after.txt"_s, "after")
            .writeTo(m_zip);
        QFile file(m_zip);
        switch (damage) {
        case Damage::Truncated:
            // Half of the file ends inside big.bin, whose 300 KiB of random bytes hardly compress,
            // and drops everything after it, the central directory included.
            QVERIFY(file.resize(file.size() / 2));
            break;
        case Damage::CorruptData: {
            QVERIFY(file.open(QIODevice::ReadWrite));
            // 100 KiB into the file lies well within the data of big.bin, so the headers and the
            // directory stay intact and only the contents no longer match their checksum.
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
        // Compares just the beginning, leaving open whatever the message adds after it.
        QVERIFY2(outcome.failure.startsWith(failure), qPrintable(outcome.failure));
        // No entry was completed, so not even a first step may be reported.
        QCOMPARE(outcome.progress, QList<double>());
        // A damaged entry leaves no partial file behind.
        QCOMPARE(snapshot(m_game), Tree());
    }

    // Archivers that store the folder itself as an entry (bsdtar, and Windows' own tar.exe, write
    // "./") give archives that install; the entry itself writes nothing.
    void skipsEntriesNamingTheFolderItself_data() {
        QTest::addColumn<ZipTestArchive>("archive");
        // Builds the same small game with a different spelling of the leading folder entry, so one
        // expected tree serves the rows made with it.
        const auto withSelf = [](const QString& self) {
            return ZipTestArchive()
                .folder(self)
                .file(u"game.exe"_s, "run")
                .folder(u"data/"_s)
                .file(u"data/level.dat"_s, "1");
        };
        QTest::newRow("./") << withSelf(u"./"_s);
        QTest::newRow(".") << withSelf(u"."_s);
        QTest::newRow("/") << withSelf(u"/"_s);
        QTest::newRow(".\\") << withSelf(u".\\"_s);
        QTest::newRow("././") << withSelf(u"././"_s);
        QTest::newRow("empty") << withSelf(QString());
        // A file entry whose name means the folder itself is skipped as well; its content "x" goes
        // nowhere.
        QTest::newRow("a file named .") << ZipTestArchive()
                                               .file(u"."_s, "x")
                                               .file(u"game.exe"_s, "run")
                                               .folder(u"data/"_s)
                                               .file(u"data/level.dat"_s, "1");
    }

    void skipsEntriesNamingTheFolderItself() {
        QFETCH(ZipTestArchive, archive);
        archive.writeTo(m_zip);
        const Outcome outcome = extract(m_zip, m_game);
        QCOMPARE(outcome.failure, QString());
        QVERIFY(outcome.done);
        // The skipped entry still counts as a step: with four entries the progress is 0.25, 0.5,
        // 0.75 and 1.0, so it reaches the end.
        QCOMPARE(outcome.progress, fractions(archive.entryCount(), archive.entryCount()));
        compareTrees(snapshot(m_game),
                     Tree{{u"game.exe"_s, "run"}, {u"data/"_s, {}}, {u"data/level.dat"_s, "1"}});
        QCOMPARE(snapshot(m_sentinel), Tree());
    }

    // An archive made by the real bsdtar from inside the folder ("bsdtar -a -cf x.zip ."), the way
    // a publisher on Windows packs a game with the system's tar.exe.
    void installsArchivesMadeByBsdtar() {
        const QString bsdtar = QStandardPaths::findExecutable(u"bsdtar"_s);
        if (bsdtar.isEmpty())
            QSKIP("bsdtar is not installed");
        QTemporaryDir source;
        QVERIFY(source.isValid());
        QVERIFY(QDir().mkpath(source.filePath(u"data"_s)));
        // True only if the file opened and took all the bytes. The file closes when the lambda
        // returns, so its data is on disk before the packer starts.
        const auto put = [&](const QString& name, const QByteArray& bytes) {
            QFile file(source.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(put(u"game.exe"_s, "run"));
        QVERIFY(put(u"data/level.dat"_s, "1"));
        QProcess packer;
        // Packing "." from inside the folder is what makes the entry names start with "./".
        packer.setWorkingDirectory(source.path());
        // With -a, bsdtar picks the format from the archive's suffix, so m_zip must end in .zip.
        packer.start(bsdtar, {u"-a"_s, u"-cf"_s, m_zip, u"."_s});
        QVERIFY(packer.waitForFinished(30000));
        QCOMPARE(packer.exitCode(), 0);
        QProcess lister;
        lister.start(bsdtar, {u"-tf"_s, m_zip});
        QVERIFY(lister.waitForFinished(30000));
        // Makes sure that the archive really holds the entry under test; if bsdtar left it out,
        // the extraction would pass without proving anything.
        QVERIFY2(lister.readAllStandardOutput().split('\n').contains("./"), "bsdtar wrote no ./ entry");

        const Outcome outcome = extract(m_zip, m_game);
        QCOMPARE(outcome.failure, QString());
        QVERIFY(outcome.done);
        compareTrees(snapshot(m_game),
                     Tree{{u"game.exe"_s, "run"}, {u"data/"_s, {}}, {u"data/level.dat"_s, "1"}});
    }

    // A header that declares far less than its data inflates to stops the entry as soon as the data
    // passes the declared size: never more than that is on disk, and the file goes.
    void stopsAnEntryAtItsDeclaredSize_data() {
        // declared is the size written into the entry's header, actual the number of bytes its
        // data inflates to.
        QTest::addColumn<quint32>("declared");
        QTest::addColumn<qsizetype>("actual");
        QTest::newRow("1 KiB declared, 16 MiB of data") << quint32(1024) << qsizetype(16 * 1024 * 1024);
        // A declared size of 0 is held to as a limit too, not taken as "unknown".
        QTest::newRow("nothing declared, 4 MiB of data") << quint32(0) << qsizetype(4 * 1024 * 1024);
    }

    // Runs ZipExtractor directly in the test's thread, because its cancel check is used as a probe
    // into the running extraction.
    void stopsAnEntryAtItsDeclaredSize() {
        QFETCH(quint32, declared);
        QFETCH(qsizetype, actual);
        QFile zip(m_zip);
        QVERIFY(zip.open(QIODevice::WriteOnly | QIODevice::Truncate));
        zip.write(ZipTestArchive::understatedEntry(u"big.bin"_s, QByteArray(actual, 'z'), declared));
        zip.close();

        ZipExtractor extractor(m_zip, m_game);
        // Asked before every block: the largest the file ever was on disk.
        qint64 largest = 0;
        const QString target = m_game + u"/big.bin"_s;
        // The callback measures and returns false, so it does not cancel. A file that does not
        // exist yet has size 0 and leaves largest unchanged. Both captured locals outlive run().
        extractor.setCancelCheck([&largest, &target] {
            largest = std::max(largest, QFileInfo(target).size());
            return false;
        });
        QString failure;
        try {
            extractor.run();
        } catch (const Exception& error) {
            failure = error.message();
        }
        QCOMPARE(failure,
                 u"Falha ao extrair 'big.bin': a entrada tem mais dados do que os %1 bytes que declara"_s.arg(
                     declared));
        // Shows that the excess was stopped before it reached the disk; checking only the empty
        // folder at the end would not tell a large file that was deleted from one never written.
        QVERIFY2(largest <= declared, qPrintable(QString::number(largest)));
        QCOMPARE(snapshot(m_game), Tree());
    }

    // The same archive with honest headers extracts whole: the limit is the declared size, not less.
    void extractsAnEntryOfExactlyItsDeclaredSize() {
        // Content and declared size are both 1000000 bytes, the boundary case: a check that
        // refused on reaching the limit and not on passing it would fail here.
        const QByteArray content(1'000'000, 'z');
        QFile zip(m_zip);
        QVERIFY(zip.open(QIODevice::WriteOnly | QIODevice::Truncate));
        zip.write(ZipTestArchive::understatedEntry(u"big.bin"_s, content, 1'000'000));
        zip.close();
        const Outcome outcome = extract(m_zip, m_game);
        QCOMPARE(outcome.failure, QString());
        compareTrees(snapshot(m_game), Tree{{u"big.bin"_s, content}});
    }

    // An empty failure means that the run must end as done. The progress lists hold what was sent
    // before the final message; later numbers must be missing from them.
    void lostWorkerBecomesAFailure_data() {
        QTest::addColumn<LostWorker>("scenario");
        QTest::addColumn<QList<double>>("progress");
        QTest::addColumn<QString>("failure");

        QTest::newRow("returns without an answer")
            << LostWorker::ReturnsSilently << QList<double>() << ExtractionWorker::lostWorkerMessage;
        QTest::newRow("throws after progress") << LostWorker::ThrowsAfterProgress << QList<double>{0.5}
                                               << ExtractionWorker::lostWorkerMessage + u": disco sumiu"_s;
        QTest::newRow("nothing after done") << LostWorker::ExtraAfterDone << QList<double>{1.0} << QString();
        QTest::newRow("nothing after a failure")
            << LostWorker::ExtraAfterFailure << QList<double>{0.25} << u"primeira falha"_s;
    }

    // The scripted entry point ignores its request, so no archive is needed. It sends messages
    // through the port in the worker's place, and the test checks what comes out on the caller's
    // side.
    void lostWorkerBecomesAFailure() {
        QFETCH(LostWorker, scenario);
        QFETCH(QList<double>, progress);
        QFETCH(QString, failure);
        const auto entryPoint = [scenario](const ExtractionMessage&, ExtractionPort* port) {
            switch (scenario) {
            case LostWorker::ReturnsSilently:
                // Ends with neither a done nor a failure message; the caller must still get an
                // answer and not wait forever.
                return;
            case LostWorker::ThrowsAfterProgress:
                port->send(0.5);
                // The exception's text must be joined to the lost worker message, and the 0.5 sent
                // before it must still arrive.
                throw std::runtime_error("disco sumiu");
            case LostWorker::ExtraAfterDone:
                port->send(1.0);
                port->send(ExtractionDone{});
                // Sent after the final message, so neither this step nor the late failure may
                // reach the caller: progress stays at 1.0 and the run counts as done.
                port->send(0.75);
                port->send(ExtractionFailure{u"tarde demais"_s, QString()});
                return;
            case LostWorker::ExtraAfterFailure:
                port->send(0.25);
                port->send(ExtractionFailure{u"primeira falha"_s, QString()});
                // The first final message decides: the step and the done message that follow must
                // not turn the failure into a success.
                port->send(0.5);
                port->send(ExtractionDone{});
                return;
            }
        };
        const Outcome outcome = extract(m_zip, m_game, entryPoint);
        QCOMPARE(outcome.progress, progress);
        QCOMPARE(outcome.failure, failure);
        // Exactly one of the two outcomes may hold, so done is expected just when no failure text
        // is.
        QCOMPARE(outcome.done, failure.isEmpty());
    }

    // The worker waits after each message until a timer on the event loop lets it go on, so the
    // extraction can only finish if the loop keeps running while the worker is busy.
    void eventLoopRunsWhileTheWorkerWorks() {
        // Lets the worker go on by one step. The test's thread releases it from the timer, the
        // worker's thread acquires it.
        QSemaphore resume;
        // Atomic because the worker's thread writes it and the test's thread reads it.
        std::atomic<QThread*> workerThread = nullptr;
        const auto entryPoint = [&resume, &workerThread](const ExtractionMessage&, ExtractionPort* port) {
            workerThread = QThread::currentThread();
            for (int step = 1; step <= 3; ++step) {
                port->send(step / 3.0);
                // The wait of 10 seconds has a limit, so a blocked event loop ends in a readable
                // failure and not in a test that hangs.
                if (!resume.tryAcquire(1, 10000)) {
                    port->send(ExtractionFailure{u"the event loop stood still"_s, QString()});
                    return;
                }
            }
            port->send(ExtractionDone{});
        };
        QStringList events;
        // The number of progress messages already answered with a release. The timer fires far
        // more often than messages arrive, and this keeps it from releasing twice for the same
        // one.
        qsizetype releasedFor = 0;
        QTimer timer;
        timer.setInterval(1);
        // At the first message received is 1 and releasedFor is 0, so one tick is logged and one
        // permit released. Further timeouts find 1 against 1 and do nothing until the next
        // message.
        connect(&timer, &QTimer::timeout, this, [&]() {
            const qsizetype received = events.count(u"progress"_s);
            if (received > releasedFor) {
                events.append(u"tick"_s);
                releasedFor = received;
                resume.release();
            }
        });
        // Has to start before the extraction, since the worker can't get past its first message
        // without it.
        timer.start();
        QList<double> progress;
        AsyncTest::run(ExtractionWorker::extract(
            m_zip, m_game,
            [&](double fraction) {
                progress.append(fraction);
                events.append(u"progress"_s);
            },
            entryPoint));
        QCOMPARE(progress, (QList<double>{1 / 3.0, 2 / 3.0, 1.0}));
        // Strict alternation proves that each message was delivered while the worker was waiting.
        // The last tick is there too, because the worker sends its done message only after the
        // third permit.
        QCOMPARE(events,
                 (QStringList{u"progress"_s, u"tick"_s, u"progress"_s, u"tick"_s, u"progress"_s, u"tick"_s}));
        QVERIFY(workerThread.load() != nullptr);
        // The entry point has to run on a thread other than the one with the event loop.
        QVERIFY(workerThread.load() != QThread::currentThread());
    }

    // The same property with real work and no scripted pauses: 48 files of 384 KiB, 18 MiB in all,
    // must be written while a timer on the test's thread keeps firing.
    void largeExtractionLeavesTheLoopFree() {
        ZipTestArchive archive;
        Tree expected;
        for (int i = 0; i < 48; ++i) {
            const QString name = u"data/part%1.bin"_s.arg(i);
            // A different seed for each file gives each its own contents, so data written under
            // the wrong name would be noticed.
            const QByteArray content = ZipTestArchive::randomBytes(384 * 1024, static_cast<quint32>(100 + i));
            archive.file(name, content);
            expected.insert(name, content);
        }
        expected.insert(u"data/"_s, {});
        archive.writeTo(m_zip);

        int ticks = 0;
        QTimer timer;
        // An interval of 0 fires each time the loop has handled its pending events, so ticks
        // counts turns of the loop.
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [&ticks]() { ++ticks; });
        timer.start();
        const Outcome outcome = extract(m_zip, m_game);
        // Taken as soon as the extraction returns, before anything else could run the loop and add
        // ticks.
        const int ticksBeforeDone = ticks;
        timer.stop();
        QCOMPARE(outcome.failure, QString());
        QCOMPARE(outcome.progress, fractions(48, 48));
        QVERIFY2(ticksBeforeDone > 0, "the event loop did not run during the extraction");
        compareTrees(snapshot(m_game), expected);
    }

    // Destroying a worker whose extraction still runs stops it and waits for its thread.
    void destroyingTheWorkerStopsIt() {
        // Set from the worker's thread: running once the entry point has been entered, returned
        // just before it leaves.
        std::atomic<bool> running = false;
        std::atomic<bool> returned = false;
        auto* worker =
            new ExtractionWorker(ExtractionMessage{m_zip, m_game},
                                 [&running, &returned](const ExtractionMessage&, ExtractionPort* port) {
                                     running = true;
                                     // Ends only on cancellation. If destroying the worker did not
                                     // cancel, this loop would go on and the delete below would
                                     // not come back.
                                     while (!port->isCancelled())
                                         QThread::msleep(1);
                                     returned = true;
                                 });
        worker->start();
        // Deleting before the entry point was entered would test a worker that had not begun, and
        // returned might then stay false.
        QVERIFY(AsyncTest::waitUntil([&running]() { return running.load(); }));
        delete worker;
        // Already true right after the delete, so the destructor waited for the thread. The
        // waiting matters, as the entry point holds references to these two locals.
        QVERIFY(returned.load());
    }

private:
    // Holds the archive and root, and removes them from disk when the test object goes.
    QTemporaryDir m_dir;
    QString m_root;
    // The folder that archives are extracted into.
    QString m_game;
    // Stays empty in a correct run; archive entries and links in the tests aim at it to show any
    // write outside the game folder.
    QString m_sentinel;
    QString m_zip;
};

// Runs with a QCoreApplication, which gives the timers and the worker's messages an event loop
// without needing a display.
QTEST_GUILESS_MAIN(ZipExtractorTest)
#include "test_zipextractor.moc"
