// The folder a game's id names inside the games folder: which characters are replaced, and which
// names never make a folder of their own.

#include "core/catalogue/gamefoldername.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

class GameFolderNameTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sanitizesFolderNames_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<bool>("installable");
        QTest::newRow("plain") << u"neon-run"_s << u"neon-run"_s << true;
        QTest::newRow("colon and question mark") << u"Jogo: Parte 2?"_s << u"Jogo_ Parte 2_"_s << true;
        QTest::newRow("all nine") << u"<>:\"/\\|?*"_s << u"_________"_s << true;
        QTest::newRow("blanks, case and dots kept") << u" A.b. "_s << u" A.b. "_s << true;
        QTest::newRow("slash cannot climb") << u"../x"_s << u".._x"_s << true;
        QTest::newRow("empty") << QString() << QString() << false;
        QTest::newRow("dot") << u"."_s << u"."_s << false;
        QTest::newRow("two dots") << u".."_s << u".."_s << false;
        QTest::newRow("three dots") << u"..."_s << u"..."_s << true;
        // The system would see the path cut short at a NUL, naming the games folder itself.
        QTest::newRow("NUL") << QString(QChar(u'\0')) << QString(QChar(u'\0')) << false;
        QTest::newRow("NUL inside") << u"a"_s + QChar(u'\0') + u"b"_s << u"a"_s + QChar(u'\0') + u"b"_s
                                    << false;
        QTest::newRow("line feed") << u"a\nb"_s << u"a\nb"_s << false;
        QTest::newRow("delete character") << u"a\x7f"_s << u"a\x7f"_s << false;
        // Names an installation gives the folders it keeps beside a game's.
        QTest::newRow("staging folder") << u"a.pavlora-staging"_s << u"a.pavlora-staging"_s << false;
        QTest::newRow("old folder, in capitals") << u"a.PAVLORA-OLD"_s << u"a.PAVLORA-OLD"_s << false;
        QTest::newRow("folder moved aside") << u"a.pavlora-removing"_s << u"a.pavlora-removing"_s << false;
        QTest::newRow("suffix inside the name") << u"a.pavlora-old.b"_s << u"a.pavlora-old.b"_s << true;
    }

    void sanitizesFolderNames() {
        QFETCH(QString, id);
        QFETCH(QString, folderName);
        QFETCH(bool, installable);
        QCOMPARE(GameFolderName::of(id), folderName);
        QCOMPARE(GameFolderName::isInstallable(folderName), installable);
    }
};

QTEST_GUILESS_MAIN(GameFolderNameTest)
#include "test_gamefoldername.moc"
