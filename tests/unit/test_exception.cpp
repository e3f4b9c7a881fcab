// The text of a failure as the player reads it and as the logs keep it, and the sentence that a
// failure's kind stands for in each language.

#include "base/exception.h"
#include "l10n/applocalizations.h"

#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

// Makes both types known to Qt's meta-type system, so that they can be stored in the columns of a
// test table and fetched again.
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(ErrorKind)

class ExceptionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives one failure and its two texts: the logs keep the "Exception: " mark, and the
    // player's text goes without it.
    void theLogsKeepTheMarkThePlayerDoesNotRead_data() {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the program's own")
            << std::make_exception_ptr(Exception(u"Could not open folder: /games/neon"_s))
            << u"Exception: Could not open folder: /games/neon"_s << u"Could not open folder: /games/neon"_s;
        // The quoted message brings a mark of its own into the middle of the text. The logs keep
        // both marks, and the player's text must lose the inner one as well as the one in front.
        QTest::newRow("one that quotes another")
            << std::make_exception_ptr(Exception(
                   u"Falha ao carregar os jogos e sem cache disponível: Exception: Falha ao carregar os "
                   "jogos: 500"_s))
            << u"Exception: Falha ao carregar os jogos e sem cache disponível: Exception: Falha ao carregar "
               u"os "
               "jogos: 500"_s
            << u"Falha ao carregar os jogos e sem cache disponível: Falha ao carregar os jogos: 500"_s;
        // An exception of the standard library gets no mark, so both texts are just what()
        // returns.
        QTest::newRow("a standard one")
            << std::make_exception_ptr(std::runtime_error("disk full")) << u"disk full"_s << u"disk full"_s;
    }
    void theLogsKeepTheMarkThePlayerDoesNotRead() {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, logged);
        QFETCH(QString, shown);
        QCOMPARE(errorText(failure), logged);
        QCOMPARE(playerErrorText(failure), shown);
        // The player's text can also be made from a text already logged, and must come out the
        // same as from the failure itself.
        QCOMPARE(playerErrorText(logged), shown);
    }

    void aKindStandsForItsSentence_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<ErrorKind>("kind");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("missing file, en")
            << u"en"_s << ErrorKind::missingFile
            << u"The game's files are missing. Uninstall the game and download it again."_s;
        QTest::newRow("missing file, pt")
            << u"pt"_s << ErrorKind::missingFile
            << u"Os arquivos do jogo estão faltando. Desinstale o jogo e baixe-o novamente."_s;
        QTest::newRow("file in use, en")
            << u"en"_s << ErrorKind::fileInUse << u"The game is running or a file is in use"_s;
        QTest::newRow("file in use, pt")
            << u"pt"_s << ErrorKind::fileInUse << u"O jogo está em execução ou um arquivo está em uso"_s;
        // These two kinds have no sentence of their own and give back the text passed in.
        QTest::newRow("any other") << u"en"_s << ErrorKind::other << u"otherwise"_s;
        QTest::newRow("called off") << u"pt"_s << ErrorKind::cancelled << u"otherwise"_s;
    }
    void aKindStandsForItsSentence() {
        QFETCH(QString, language);
        QFETCH(ErrorKind, kind);
        QFETCH(QString, sentence);
        // The fallback "otherwise" occurs in none of the real sentences, so each row shows clearly
        // whether the kind's sentence or the fallback was used.
        QCOMPARE(lookupAppLocalizations(language).errorSentence(kind, u"otherwise"_s), sentence);
    }
};

QTEST_GUILESS_MAIN(ExceptionTest)
#include "test_exception.moc"
