// The one removal of folders on real temporary folders: what it removes directly inside a games
// folder, and every path it refuses (a NUL or another control character, a relative path, the games
// folder itself, its parent, a sibling, something deeper down), removing nothing for those.

#include "core/installation/linksafefolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Creates the missing parent folders first, so a test can name a deep path directly. False means
// the open failed or fewer bytes were written than given; a failed mkpath shows up as a failed
// open.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Every path below `folder`, relative and sorted.
QStringList treeOf(const QString& folder) {
    QStringList paths;
    // Subdirectories is used without FollowSymlinks, so a link to a folder is listed as one entry
    // and not entered. The files of Games/other therefore appear once, not again below Games/link.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator promises no order, while QCOMPARE on two lists compares position by position.
    paths.sort();
    return paths;
}

} // namespace

class LinkSafeFoldersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so a removal in one row
    // cannot affect the next. Assigning the new folder destroys the previous one, which deletes it
    // from disk.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        // root/outside.txt, root/Games/{game/a.txt, game/sub/b.txt, other/c.txt, notes.txt}
        QVERIFY(writeFile(m_root->filePath(u"outside.txt"_s), "o"));
        QVERIFY(writeFile(m_root->filePath(u"Games/game/a.txt"_s), "a"));
        QVERIFY(writeFile(m_root->filePath(u"Games/game/sub/b.txt"_s), "b"));
        QVERIFY(writeFile(m_root->filePath(u"Games/other/c.txt"_s), "c"));
        QVERIFY(writeFile(m_root->filePath(u"Games/notes.txt"_s), "n"));
        QVERIFY(QFile::link(m_root->filePath(u"Games/other"_s), m_root->filePath(u"Games/link"_s)));
    }

    void removesOnlyAnEntryOfTheGamesFolder_data() {
        QTest::addColumn<QString>("root");     // relative to the temporary folder; "" is the folder
        QTest::addColumn<QString>("path");     // relative to the temporary folder
        QTest::addColumn<bool>("refused");     // whether it fails
        QTest::addColumn<QStringList>("gone"); // what is removed
        QTest::newRow("a game folder") << u"Games"_s << u"Games/game"_s << false
                                       << QStringList{u"Games/game"_s, u"Games/game/a.txt"_s,
                                                      u"Games/game/sub"_s, u"Games/game/sub/b.txt"_s};
        QTest::newRow("a link, not what it leads to")
            << u"Games"_s << u"Games/link"_s << false << QStringList{u"Games/link"_s};
        // Removing what is not there counts as success: no problem is reported and the tree stays
        // as it was.
        QTest::newRow("nothing there") << u"Games"_s << u"Games/missing"_s << false << QStringList();
        // Cut at the NUL, this path would read "Games/", the games folder itself, so a removal
        // that went ahead could take every game with it.
        QTest::newRow("a NUL, which the system would cut the path at")
            << u"Games"_s << u"Games/"_s + QChar(u'\0') << true << QStringList();
        QTest::newRow("a NUL before a suffix")
            << u"Games"_s << u"Games/"_s + QChar(u'\0') + u".pavlora-staging"_s << true << QStringList();
        QTest::newRow("another control character")
            << u"Games"_s << u"Games/game\n"_s << true << QStringList();
        QTest::newRow("the games folder itself") << u"Games"_s << u"Games"_s << true << QStringList();
        QTest::newRow("the games folder with a dot") << u"Games"_s << u"Games/."_s << true << QStringList();
        QTest::newRow("its parent") << u"Games"_s << u"Games/.."_s << true << QStringList();
        QTest::newRow("a sibling through the parent")
            << u"Games"_s << u"Games/../outside.txt"_s << true << QStringList();
        QTest::newRow("deeper down") << u"Games"_s << u"Games/game/sub"_s << true << QStringList();
        // The path begins with exactly the text of the root, so comparing the two as text would
        // accept it; the NUL has to be noticed on its own.
        QTest::newRow("a root with a NUL")
            << u"Games"_s + QChar(u'\0') << u"Games"_s + QChar(u'\0') + u"/x"_s << true << QStringList();
    }

    void removesOnlyAnEntryOfTheGamesFolder() {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(bool, refused);
        QFETCH(QStringList, gone);
        const QStringList before = treeOf(m_root->path());
        // The result holds a value when the removal was refused or failed, and is empty on
        // success. The path is joined by hand so that "." and ".." reach removeTree as written.
        const std::optional<QString> problem =
            LinkSafeFolders::removeTree(m_root->filePath(root), m_root->path() + u'/' + path);
        QCOMPARE(problem.has_value(), refused);
        QStringList expected = before;
        for (const QString& removed : gone)
            expected.removeAll(removed);
        QCOMPARE(treeOf(m_root->path()), expected);
        // Checked in each row, and above all for the link: removing Games/link must not reach
        // through it into Games/other.
        QVERIFY(QFileInfo::exists(m_root->filePath(u"Games/other/c.txt"_s)));
    }

    void refusesRelativePaths() {
        // With the temporary folder as current folder, the relative paths below name folders that
        // exist, so the refusal cannot come from a missing folder.
        QVERIFY(QDir::setCurrent(m_root->path()));
        const QStringList before = treeOf(m_root->path());
        QVERIFY(LinkSafeFolders::removeTree(u"Games"_s, u"Games/game"_s));
        QVERIFY(LinkSafeFolders::removeTree(u"."_s, u"Games"_s));
        QCOMPARE(treeOf(m_root->path()), before);
    }

    void aPathWithANulNamesNothing() {
        const QString nul = m_root->filePath(u"Games/"_s) + QChar(u'\0');
        QVERIFY(!LinkSafeFolders::exists(nul));
        QVERIFY(!LinkSafeFolders::isRealFolder(nul));
        QVERIFY(LinkSafeFolders::removeFile(nul));
        // If the path were cut at the NUL, this would move Games to "renamed", and the folder
        // check that follows would fail.
        QVERIFY(LinkSafeFolders::rename(nul, m_root->filePath(u"renamed"_s)));
        QVERIFY(QFileInfo(m_root->filePath(u"Games"_s)).isDir());
    }

private:
    std::unique_ptr<QTemporaryDir> m_root;
};

QTEST_GUILESS_MAIN(LinkSafeFoldersTest)
#include "test_linksafefolders.moc"
