// The decisions behind the game list and the detail pane that need no container: which action
// button fits a game, when the header offers its folder actions, which catalogue addresses may
// leave the launcher, the progress line, and the game handle that QML passes between views.

#include "base/exception.h"
#include "core/catalogue/game.h"
#include "core/providers/installationstate.h"
#include "features/home/detail/downloadprogressstate.h"
#include "features/home/detail/externalurl.h"
#include "features/home/detail/gameactionbuttonstate.h"
#include "features/home/detail/gamehandle.h"
#include "features/home/detail/gameheaderstate.h"
#include "features/home/detail/transferrate.h"
#include "features/home/list/gamelistmodel.h"
#include "l10n/applocalizations.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// Makes the two enums known to the meta type system, which the typed columns of the data tables
// below go through.
Q_DECLARE_METATYPE(ExternalUrl::Kind)
Q_DECLARE_METATYPE(InstallStage)

using Mode = GameActionButtonState::Mode;
using Action = GameActionButtonState::Action;

namespace {

// A status cell's condition by name: "loading", "failed", a status, or either of the last two
// kept while the cell is determined again ("installed, refreshing", "failed, refreshing").
state::AsyncValue<GameStatus> statusNamed(const QString& name) {
    using Value = state::AsyncValue<GameStatus>;
    // Splits the suffix off before the name is compared: "failed, refreshing" becomes "failed" and
    // a flag.
    const bool refreshing = name.endsWith(u", refreshing"_s);
    const QString base = refreshing ? name.section(u',', 0, 0) : name;
    // Also what a name that matches nothing below ends up as, so a misspelt status in a table
    // shows as a cell that is still loading.
    Value value = Value::loading();
    if (base == u"failed"_s)
        value = Value::error(state::AsyncError::from(std::make_exception_ptr(Exception(u"no disk"_s))));
    else if (base == u"notInstalled"_s)
        value = Value::data(GameStatus::notInstalled);
    else if (base == u"installed"_s)
        value = Value::data(GameStatus::installed);
    else if (base == u"needsUpdate"_s)
        value = Value::data(GameStatus::needsUpdate);
    // Going back to loading for a refresh keeps the earlier value or error inside. That is what
    // separates "installed, refreshing" from a cell that has not been determined yet.
    return refreshing ? value.toLoading(Value::Reason::Refresh) : value;
}

} // namespace

// The slots share no state and need no setup. Where a name also exists with _data, Qt Test runs
// the slot once for each row of that table.
class GameWidgetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Most rows differ from a neighbour in one input, so that together they fix which input wins
    // when several apply. The order in the columns must match the order of the values in the rows,
    // since the rows are filled by position.
    void actionButtonChoice_data() {
        QTest::addColumn<bool>("noDownload");
        QTest::addColumn<bool>("store");
        QTest::addColumn<bool>("web");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("launching");
        QTest::addColumn<QString>("language");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("color");

        const QString teal = u"#009688"_s, greenTeal = u"#00897B"_s, blue = u"#2196F3"_s, grey = u"#757575"_s;
        // noDownload, store, web, status, running, seconds, launching, language
        QTest::newRow("status not known yet")
            << false << false << false << u"loading"_s << false << 0 << false << u"en"_s << Mode::Checking
            << Action::None << u"Checking..."_s << QString() << u"#B3FFFFFF"_s;
        // Has no download, like the "coming soon" rows, but the status is unknown. Checking comes
        // first: the game could turn out to be installed.
        QTest::newRow("entry without anything, status not known yet, pt")
            << true << false << false << u"loading"_s << false << 0 << false << u"pt"_s << Mode::Checking
            << Action::None << u"Verificando..."_s << QString() << u"#B3FFFFFF"_s;
        QTest::newRow("status failed")
            << false << false << false << u"failed"_s << false << 0 << false << u"en"_s << Mode::CheckFailed
            << Action::None << u"Error checking"_s << QString() << u"#FF5252"_s;
        // A retry keeps showing the earlier failure instead of falling back to the checking text,
        // so the line does not flicker between the two.
        QTest::newRow("failure kept while retrying, pt")
            << false << false << false << u"failed, refreshing"_s << false << 0 << false << u"pt"_s
            << Mode::CheckFailed << Action::None << u"Erro ao verificar"_s << QString() << u"#FF5252"_s;
        // Needs four things together: no download, no Store package, no web version, and a status
        // known to be not installed. The result is a plain text without an action.
        QTest::newRow("coming soon") << true << false << false << u"notInstalled"_s << false << 0 << false
                                     << u"en"_s << Mode::ComingSoon << Action::None << u"COMING SOON"_s
                                     << QString() << u"#9E9E9E"_s;
        QTest::newRow("coming soon, pt")
            << true << false << false << u"notInstalled"_s << false << 0 << false << u"pt"_s
            << Mode::ComingSoon << Action::None << u"EM BREVE"_s << QString() << u"#9E9E9E"_s;
        // A missing download matters only while there is something to fetch. A game that is
        // already on the disk can still be played.
        QTest::newRow("no download but installed")
            << true << false << false << u"installed"_s << false << 0 << false << u"en"_s << Mode::Button
            << Action::Play << u"PLAY"_s << u"play"_s << greenTeal;
        // The update is offered from the status alone, even though the entry has no download
        // address.
        QTest::newRow("no download but needs update")
            << true << false << false << u"needsUpdate"_s << false << 0 << false << u"en"_s << Mode::Button
            << Action::Update << u"UPDATE"_s << u"update"_s << blue;
        // A web version takes the place of "coming soon": the game is available, just not through
        // this button, so nothing is shown and the label, icon and colour stay empty.
        QTest::newRow("web only, not installed: nothing")
            << true << false << true << u"notInstalled"_s << false << 0 << false << u"en"_s << Mode::Hidden
            << Action::None << QString() << QString() << QString();
        QTest::newRow("store title not installed")
            << true << true << false << u"notInstalled"_s << false << 0 << false << u"en"_s << Mode::Button
            << Action::GetOnStore << u"GET ON STORE"_s << u"store"_s << teal;
        // This entry has a download address as well, unlike the row above. The Store still wins,
        // so such a title is not fetched as an archive.
        QTest::newRow("store title not installed, pt")
            << false << true << false << u"notInstalled"_s << false << 0 << false << u"pt"_s << Mode::Button
            << Action::GetOnStore << u"BAIXAR NA STORE"_s << u"store"_s << teal;
        QTest::newRow("download") << false << false << false << u"notInstalled"_s << false << 0 << false
                                  << u"en"_s << Mode::Button << Action::Download << u"DOWNLOAD"_s
                                  << u"download"_s << teal;
        // A web version changes nothing when there is a download. It counts only in the case
        // without one.
        QTest::newRow("download, web playable too, pt")
            << false << false << true << u"notInstalled"_s << false << 0 << false << u"pt"_s << Mode::Button
            << Action::Download << u"BAIXAR"_s << u"download"_s << teal;
        // 65 seconds are one minute and five seconds. The button shows the session's length as its
        // label and stops the game.
        QTest::newRow("running") << false << false << false << u"installed"_s << true << 65 << false
                                 << u"en"_s << Mode::Button << Action::Stop << u"1m 5s"_s << u"stop"_s
                                 << greenTeal;
        // Both flags are set, and running wins. A session of no seconds reads "0m", not an empty
        // label.
        QTest::newRow("running comes before launching")
            << false << false << false << u"installed"_s << true << 0 << true << u"en"_s << Mode::Button
            << Action::Stop << u"0m"_s << u"stop"_s << greenTeal;
        // 3700 seconds are one hour and 100 seconds. From an hour on the seconds are dropped, so
        // the remaining 1 minute 40 reads "1m".
        QTest::newRow("running an hour")
            << false << false << false << u"installed"_s << true << 3700 << false << u"pt"_s << Mode::Button
            << Action::Stop << u"1h 1m"_s << u"stop"_s << greenTeal;
        // Still a button, but without an action, so a second press cannot launch the game twice.
        QTest::newRow("launching") << false << false << false << u"installed"_s << false << 0 << true
                                   << u"en"_s << Mode::Button << Action::None << u"LAUNCHING..."_s
                                   << QString() << grey;
        // The launching state looks the same for a Store title. The difference between opening and
        // playing shows only once it is over.
        QTest::newRow("launching a store title, pt")
            << false << true << false << u"installed"_s << false << 0 << true << u"pt"_s << Mode::Button
            << Action::None << u"ABRINDO..."_s << QString() << grey;
        // An installed Store title is opened rather than played, with a label and icon of its own.
        QTest::newRow("store title installed")
            << false << true << false << u"installed"_s << false << 0 << false << u"en"_s << Mode::Button
            << Action::Open << u"OPEN"_s << u"open"_s << greenTeal;
        QTest::newRow("play, pt") << false << false << false << u"installed"_s << false << 0 << false
                                  << u"pt"_s << Mode::Button << Action::Play << u"JOGAR"_s << u"play"_s
                                  << greenTeal;
        // The value kept during a refresh counts like a settled one. Otherwise the button would
        // turn into "Checking..." each time the status is determined again.
        QTest::newRow("installed kept while refreshing")
            << false << false << false << u"installed, refreshing"_s << false << 0 << false << u"en"_s
            << Mode::Button << Action::Play << u"PLAY"_s << u"play"_s << greenTeal;
        QTest::newRow("update, pt") << false << false << false << u"needsUpdate"_s << false << 0 << false
                                    << u"pt"_s << Mode::Button << Action::Update << u"ATUALIZAR"_s
                                    << u"update"_s << blue;
        // Both session flags are set and neither shows, because the status is not installed. The
        // update stays on offer.
        QTest::newRow("running only counts when installed")
            << false << false << false << u"needsUpdate"_s << true << 12 << true << u"en"_s << Mode::Button
            << Action::Update << u"UPDATE"_s << u"update"_s << blue;
    }
    void actionButtonChoice() {
        QFETCH(bool, noDownload);
        QFETCH(bool, store);
        QFETCH(bool, web);
        QFETCH(QString, status);
        QFETCH(bool, running);
        QFETCH(int, seconds);
        QFETCH(bool, launching);
        QFETCH(QString, language);
        QFETCH(Mode, mode);
        QFETCH(Action, action);
        QFETCH(QString, label);
        QFETCH(QString, icon);
        QFETCH(QString, color);

        // The inputs as a catalogue entry gives them.
        Game::Data data{.id = u"neon"_s, .title = u"Neon"_s, .status = u"published"_s, .type = u"game"_s};
        // Left out, the field stays an empty optional, which is how an entry without a download
        // looks.
        if (!noDownload)
            data.downloadUrl = u"https://content.example/neon.zip"_s;
        if (store) {
            data.windowsStorePackage = u"Pavlora.Neon"_s;
            data.windowsStoreUrl = u"https://apps.example/neon"_s;
        }
        if (web)
            data.webUrl = u"https://play.example/neon"_s;
        // The record decides three of the inputs, which are checked here by themselves. A wrong
        // button further down is then known to come from the choice and not from reading the
        // entry.
        GameActionButtonState::Inputs inputs = GameActionButtonState::inputsFor(Game(data));
        QCOMPARE(inputs.noDownload, noDownload);
        QCOMPARE(inputs.storeTitle, store);
        QCOMPARE(inputs.webPlayable, web);

        // The rest does not come from the catalogue and is filled in by hand: the status cell's
        // condition and the state of the session.
        inputs.status = statusNamed(status);
        inputs.running = running;
        inputs.sessionSeconds = seconds;
        inputs.launching = launching;
        // A pure choice from the inputs and the texts of one language, which is why the whole
        // table runs without a container.
        const GameActionButtonState::Choice choice =
            GameActionButtonState::choose(inputs, lookupAppLocalizations(language));
        QCOMPARE(choice.mode, mode);
        QCOMPARE(choice.action, action);
        QCOMPARE(choice.label, label);
        QCOMPARE(choice.icon, icon);
        QCOMPARE(choice.color, color);
    }

    // An optional that holds an empty string is not an empty optional. Testing just for a value
    // would offer a download without an address, so both fields must be checked for content too.
    void emptyDownloadAndStoreFieldsCountAsAbsent() {
        const GameActionButtonState::Inputs inputs = GameActionButtonState::inputsFor(
            Game(Game::Data{.id = u"a"_s, .downloadUrl = QString(), .windowsStorePackage = QString()}));
        QVERIFY(inputs.noDownload);
        QVERIFY(!inputs.storeTitle);
    }

    void headerFolderActions_data() {
        QTest::addColumn<bool>("store");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("shown");
        QTest::newRow("not installed") << false << u"notInstalled"_s << false;
        QTest::newRow("installed") << false << u"installed"_s << true;
        QTest::newRow("needs update") << false << u"needsUpdate"_s << true;
        // The actions stay in place while the status is determined again, since the kept value
        // still says installed.
        QTest::newRow("installed, refreshing") << false << u"installed, refreshing"_s << true;
        // Without a known status there may be no folder to open, so loading and failed both hide
        // the actions.
        QTest::newRow("status not known yet") << false << u"loading"_s << false;
        QTest::newRow("status failed") << false << u"failed"_s << false;
        // The one row where header and list differ: the header hides its actions because of the
        // Store package, while the list looks at the status alone and so offers to open the
        // folder.
        QTest::newRow("store title installed") << true << u"installed"_s << false;
        QTest::newRow("store title not installed") << true << u"notInstalled"_s << false;
    }
    void headerFolderActions() {
        QFETCH(bool, store);
        QFETCH(QString, status);
        QFETCH(bool, shown);
        Game::Data data{.id = u"neon"_s};
        if (store)
            data.windowsStorePackage = u"Pavlora.Neon"_s;
        const state::AsyncValue<GameStatus> value = statusNamed(status);
        QCOMPARE(GameHeaderState::folderActionsShown(Game(data), value), shown);
        // The list's context menu follows the same status rule (Store titles have no folder there
        // either: their open fails with its own message).
        QCOMPARE(GameListModel::canOpenFolder(value), shown || (store && status == u"installed"_s));
        // True for the "needs update" row alone. An installed game can open its folder but has no
        // update.
        QCOMPARE(GameListModel::hasUpdate(value), status == u"needsUpdate"_s);
    }

    // An empty last column means that the address must be refused. The kind says where the address
    // comes from, and the same text can be fine for one kind and refused for another.
    void externalAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ExternalUrl::Kind>("kind");
        QTest::addColumn<QString>("opened");
        const auto web = ExternalUrl::Kind::web;
        const auto link = ExternalUrl::Kind::link;
        QTest::newRow("https") << u"https://play.example/neon?x=1"_s << web
                               << u"https://play.example/neon?x=1"_s;
        // QUrl writes the scheme and the host in lower case but keeps the path as it is, since
        // paths may depend on case. So "Play.Example/Neon" opens as "play.example/Neon".
        QTest::newRow("http in capitals")
            << u"HTTP://Play.Example/Neon"_s << web << u"http://play.example/Neon"_s;
        // Blanks around the address are removed before it is judged, and the opened address is
        // without them.
        QTest::newRow("blanks around")
            << u"  https://play.example/a  "_s << web << u"https://play.example/a"_s;
        QTest::newRow("mail in a synopsis")
            << u"mailto:team@pavlora.example"_s << link << u"mailto:team@pavlora.example"_s;
        // The same address as in the row above, refused here because a web version has to be a web
        // page.
        QTest::newRow("mail as a web version") << u"mailto:team@pavlora.example"_s << web << QString();
        // The scheme alone is not enough: a mail link needs someone to write to.
        QTest::newRow("empty mail") << u"mailto:"_s << link << QString();
        QTest::newRow("local file") << u"file:///usr/bin/xterm"_s << web << QString();
        QTest::newRow("local file as a link") << u"file:///etc/passwd"_s << link << QString();
        // The drive letter can read like a scheme of one letter. It is not among the accepted
        // ones, so the path is refused like the others.
        QTest::newRow("Windows path") << u"C:\\Windows\\System32\\calc.exe"_s << web << QString();
        QTest::newRow("script") << u"javascript:alert(1)"_s << link << QString();
        QTest::newRow("other program's scheme") << u"steam://run/480"_s << web << QString();
        QTest::newRow("ftp") << u"ftp://files.example/neon.zip"_s << web << QString();
        // Three slashes leave the host empty. The scheme is right, but there is no site to open.
        QTest::newRow("web address without host") << u"https:///neon"_s << web << QString();
        // Has neither scheme nor host, and there is no base address to complete it from.
        QTest::newRow("relative") << u"neon/index.html"_s << web << QString();
        QTest::newRow("empty") << QString() << web << QString();
        const auto store = ExternalUrl::Kind::storePage;
        QTest::newRow("Store page in the Store")
            << u"ms-windows-store://pdp/?productid=9NBLGGH4R32N"_s << store
            << u"ms-windows-store://pdp/?productid=9NBLGGH4R32N"_s;
        // A Store page may be given in two forms, with the Store's own scheme or as an ordinary
        // https address.
        QTest::newRow("Store page on the web") << u"https://apps.microsoft.com/detail/9NBLGGH4R32N"_s << store
                                               << u"https://apps.microsoft.com/detail/9NBLGGH4R32N"_s;
        // The Store's scheme belongs to the storePage kind. For a web version, and for a link in a
        // synopsis in the next row, it is refused.
        QTest::newRow("Store scheme elsewhere")
            << u"ms-windows-store://pdp/?productid=1"_s << web << QString();
        QTest::newRow("Store scheme in a synopsis")
            << u"ms-windows-store://pdp/?productid=1"_s << link << QString();
        // Like the empty mail: the right scheme for the kind, with nothing behind it.
        QTest::newRow("empty Store address") << u"ms-windows-store:"_s << store << QString();
        QTest::newRow("local file as a Store page") << u"file:///usr/bin/xterm"_s << store << QString();
    }
    void externalAddresses() {
        QFETCH(QString, text);
        QFETCH(ExternalUrl::Kind, kind);
        QFETCH(QString, opened);
        try {
            // Either returns the address in its normal form or throws. A refused row must
            // therefore end in the catch block.
            const QUrl url = ExternalUrl::checked(text, kind);
            QCOMPARE(url.toString(), opened);
            // Both functions must agree on the address. This also catches a refused row for which
            // an empty address came back instead of an exception, as the comparison before it
            // would accept that.
            QVERIFY(ExternalUrl::isAllowed(url, kind));
        } catch (const Exception& error) {
            // An exception is right only for rows without an expected address. The message repeats
            // the text as it was given, before any blanks are removed.
            QVERIFY2(opened.isEmpty(), qPrintable(error.message()));
            QCOMPARE(error.message(), u"Address not allowed: "_s + text);
        }
    }

    // The fraction is shown as a whole percent, rounded to the nearest one, after the word for the
    // stage in the chosen language.
    void progressLine_data() {
        QTest::addColumn<InstallStage>("stage");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("idle") << InstallStage::idle << 0.0 << u"en"_s << u"Waiting... 0%"_s;
        QTest::newRow("idle, pt") << InstallStage::idle << 0.0 << u"pt"_s << u"Aguardando... 0%"_s;
        QTest::newRow("just started")
            << InstallStage::downloading << 0.0 << u"en"_s << u"Downloading... 0%"_s;
        // 0.426 makes 42.6 percent and reads 43%. The next row has 42.4 percent and reads 42%.
        QTest::newRow("rounded up") << InstallStage::downloading << 0.426 << u"en"_s
                                    << u"Downloading... 43%"_s;
        QTest::newRow("rounded down, pt")
            << InstallStage::downloading << 0.424 << u"pt"_s << u"Baixando... 42%"_s;
        // 99.6 percent already reads 100%, so the line can show 100% before the stage is over.
        QTest::newRow("almost done") << InstallStage::extracting << 0.996 << u"en"_s
                                     << u"Extracting... 100%"_s;
        QTest::newRow("extracting, pt")
            << InstallStage::extracting << 0.25 << u"pt"_s << u"Extraindo... 25%"_s;
    }
    void progressLine() {
        QFETCH(InstallStage, stage);
        QFETCH(double, progress);
        QFETCH(QString, language);
        QFETCH(QString, text);
        // The two zeros are the bytes received and the total. The line is made from the stage and
        // the fraction, so they play no part here.
        QCOMPARE(
            DownloadProgressState::progressText({stage, progress, 0, 0}, lookupAppLocalizations(language)),
            text);
    }

    // The speed and time left: only once the samples span a couple of seconds, smoothed over the
    // last few, in the language's form.
    void speedAndTimeLeft_data() {
        // The times are in milliseconds and the bytes are running totals, so a speed comes from
        // the difference of two samples.
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<qint64>>("bytes");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        // The samples span one second, which is too short to judge a speed, so there is no text at
        // all.
        QTest::newRow("too early to tell") << QList<qint64>{0, 1000} << QList<qint64>{0, 1'000'000}
                                           << qint64(10'000'000) << u"en"_s << QString();
        // 2,000,000 bytes in 2 seconds are 1.0 MB/s, with a megabyte of 1,000,000 bytes. The
        // 8,000,000 bytes still missing take 8 more seconds.
        QTest::newRow("steady") << QList<qint64>{0, 1000, 2000} << QList<qint64>{0, 1'000'000, 2'000'000}
                                << qint64(10'000'000) << u"en"_s << u"1.0 MB/s \u00b7 8 s left"_s;
        // The same samples as above. The language changes the decimal sign as well as the words.
        QTest::newRow("steady, pt") << QList<qint64>{0, 1000, 2000} << QList<qint64>{0, 1'000'000, 2'000'000}
                                    << qint64(10'000'000) << u"pt"_s << u"1,0 MB/s \u00b7 faltam 8 s"_s;
        // 5,000,000 bytes in 2.5 seconds are 2.0 MB/s. A total of 0 means that the size is
        // unknown, so the time left is omitted and the speed stands alone.
        QTest::newRow("no total announced")
            << QList<qint64>{0, 2500} << QList<qint64>{0, 5'000'000} << qint64(0) << u"en"_s << u"2.0 MB/s"_s;
        // 200,000 bytes in 2 seconds are 100 KB/s. The remaining 20,000,000 bytes take 200
        // seconds, which reads 3 min 20 s.
        QTest::newRow("slow, minutes left")
            << QList<qint64>{0, 2000} << QList<qint64>{0, 200'000} << qint64(20'200'000) << u"en"_s
            << u"100 KB/s \u00b7 3 min 20 s left"_s;
        // At 100 KB/s the remaining 400,000,000 bytes take 4000 seconds, or 1 h 6 min 40 s. With
        // hours in the text the seconds are dropped.
        QTest::newRow("hours left, pt")
            << QList<qint64>{0, 2000} << QList<qint64>{0, 200'000} << qint64(400'200'000) << u"pt"_s
            << u"100 KB/s \u00b7 faltam 1 h 6 min"_s;
        // A burst long ago no longer counts: the window starts at the last sample five seconds old.
        QTest::newRow("old burst left the window")
            << QList<qint64>{0, 1000, 7000, 9000} << QList<qint64>{0, 50'000'000, 51'000'000, 52'000'000}
            << qint64(0) << u"en"_s << u"250 KB/s"_s;
        // The count falls from 3,000,000 to 1000, which cannot happen within one transfer. The
        // earlier samples are dropped, and the single one left gives no speed yet.
        QTest::newRow("a new transfer starts over")
            << QList<qint64>{0, 3000, 4000} << QList<qint64>{0, 3'000'000, 1000} << qint64(0) << u"en"_s
            << QString();
        // Three seconds without a new byte make a speed of zero. No text is shown, as no time left
        // could be worked out from it.
        QTest::newRow("stalled") << QList<qint64>{0, 3000} << QList<qint64>{500, 500} << qint64(1000)
                                 << u"en"_s << QString();
    }

    void speedAndTimeLeft() {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<qint64>, bytes);
        QFETCH(qint64, total);
        QFETCH(QString, language);
        QFETCH(QString, text);
        TransferRate rate;
        // For the old burst, the last sample is at 9000 ms. The newest sample at least five
        // seconds older is the one at 1000 ms, so 2,000,000 bytes in 8 seconds give 250 KB/s, and
        // the 50,000,000 bytes of the first second do not count.
        for (qsizetype i = 0; i < times.size(); ++i)
            rate.add(times[i], bytes[i]);
        // Carries the last byte count and the total, from which the time left is worked out. The
        // samples in rate give the speed.
        const InstallationState downloading{InstallStage::downloading, 0.5, bytes.last(), total};
        QCOMPARE(DownloadProgressState::rateTextFor(rate, downloading, lookupAppLocalizations(language)),
                 text);
        // Never while extracting.
        const InstallationState extracting{InstallStage::extracting, 0.5, 0, 0};
        // The samples are the same as before, so a speed known from the download must not stay on
        // screen in the next stage.
        QCOMPARE(DownloadProgressState::rateTextFor(rate, extracting, lookupAppLocalizations(language)),
                 QString());
    }

    // A new ranking refills the rows in place and adds or removes only the difference at the
    // end; only a change from or to no rows resets the model. The model tester checks that every
    // change is announced consistently.
    void theListRefillsItsRows_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("reset");
        // The two existing rows are refilled with c and a, then b and d are added at the end,
        // although a and b were there before.
        QTest::newRow("longer") << QStringList{u"a"_s, u"b"_s} << QStringList{u"c"_s, u"a"_s, u"b"_s, u"d"_s}
                                << false;
        // The first two rows are refilled with d and a, and the last two are removed.
        QTest::newRow("shorter") << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s} << QStringList{u"d"_s, u"a"_s}
                                 << false;
        // The same games in another order. No row is moved: both are refilled where they are.
        QTest::newRow("reordered") << QStringList{u"a"_s, u"b"_s} << QStringList{u"b"_s, u"a"_s} << false;
        QTest::newRow("from none") << QStringList{} << QStringList{u"a"_s} << true;
        QTest::newRow("to none") << QStringList{u"a"_s, u"b"_s} << QStringList{} << true;
    }
    void theListRefillsItsRows() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, reset);
        // The title is made from the id, so a row that kept its old title after a refill would be
        // noticed.
        const auto gamesOf = [](const QStringList& ids) {
            QList<Game> games;
            for (const QString& id : ids)
                games.append(Game(Game::Data{.id = id, .title = id.toUpper()}));
            return games;
        };
        GameListModel model;
        // Attached while the model is still empty, so it follows the first fill as well as the
        // change under test. Its findings are reported as failures of the running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setGames(gamesOf(before));
        // Created after the first fill, because going from no rows to some is itself a reset and
        // would be counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setGames(gamesOf(after));
        QCOMPARE(resets.size(), reset ? 1 : 0);
        QCOMPARE(model.rowCount(), after.size());
        // The row count alone would not show a row left with its old game, so the id and the title
        // are read back for each row.
        for (int row = 0; row < after.size(); ++row) {
            QCOMPARE(model.data(model.index(row), GameListModel::IdRole).toString(), after.at(row));
            QCOMPARE(model.data(model.index(row), GameListModel::TitleRole).toString(),
                     after.at(row).toUpper());
        }
    }

    void aGameHandleKeepsItsRecord() {
        const Game game(Game::Data{.id = u"neon"_s, .title = u"Neon Run"_s});
        const QVariant wrapped = GameHandle::wrap(game);
        const std::optional<Game> back = GameHandle::unwrap(wrapped);
        QVERIFY(back.has_value());
        // The key belongs to the record and not to its data, so equal keys mean that the very same
        // record came back and not a lookalike with the same id.
        QCOMPARE(back->instanceKey(), game.instanceKey());
        QCOMPARE(wrapped.value<GameHandle>().title(), u"Neon Run"_s);
        // No game becomes an invalid variant, which can be told apart from a handle.
        QVERIFY(!GameHandle::wrap(std::nullopt).isValid());
        // A variant holding something else, even a game's id as text, gives no game instead of an
        // error. The same goes for an empty variant.
        QVERIFY(!GameHandle::unwrap(QVariant(u"neon"_s)).has_value());
        QVERIFY(!GameHandle::unwrap(QVariant()).has_value());
    }
};

// States, addresses and the list model need no window, so the tests run on a core application.
QTEST_GUILESS_MAIN(GameWidgetsTest)
#include "test_gamewidgets.moc"
