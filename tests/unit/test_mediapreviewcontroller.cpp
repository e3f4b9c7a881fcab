// The cover preview's player lifecycle, driven through the controller with a scripted player:
// when a player is set up, adopted, told to play and disposed as the settings change, setups that
// finish late or fail, and the preview going away while a setup runs.

#include "base/debugconsole.h"
#include "base/exception.h"
#include "features/home/media/mediapreviewcontroller.h"
#include "features/home/media/videoplayer.h"

#include <QPointer>
#include <QTest>
#include <QTimer>

#include <coroutine>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Resumes the awaiting coroutine on the next turn of the event loop, as a real player's replies do.
struct NextTurn {
    // Answers false so that each step really suspends; a step that finished at once would hide the
    // window in which settings can change during a setup.
    bool await_ready() const noexcept { return false; }
    // The lambda copies the handle and fires from the event loop, so the coroutine resumes after
    // its caller's stack has unwound, not inside the call that suspended it.
    void await_suspend(std::coroutine_handle<> handle) const {
        QTimer::singleShot(0, QCoreApplication::instance(), [handle]() { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

// How the scripted players behave.
struct Script {
    // Compared with the name given to step(), not with the journal text; "volume" therefore covers
    // both setVolume() and setSound().
    QString failAt;              // the step that fails ("create", "volume", "loop", "open"), if any
    bool cancelOnDispose = true; // a pending open fails when the player is disposed (else it waits)
};

// A player that writes every call to a shared journal as "<number> <call>"; each step takes a turn
// of the event loop, and `open` waits until the test releases it.
class ScriptedPlayer : public VideoPlayer {
public:
    // Keeps a reference to the journal, which must outlive the player because onDispose() still
    // writes to it; the script is copied.
    ScriptedPlayer(int number, QStringList& journal, const Script& script)
        : m_number(number)
        , m_journal(journal)
        , m_script(script) {}

    int number() const { return m_number; }

    // QCoro tasks start running when called, so the journal entry is written at once and only the
    // outcome waits for the next turn. The other steps work the same way.
    QCoro::Task<> create() override {
        QCoro::Task<> step = this->step(u"create"_s, u"create"_s);
        co_await step;
    }
    QCoro::Task<> setVolume(int percent) override {
        QCoro::Task<> step = this->step(u"volume"_s, u"volume %1"_s.arg(percent));
        co_await step;
    }
    // Shares the step name "volume" with setVolume() but writes a different call, so a row can
    // tell a setup with sound ("1 sound 80 unmuted") from a silent one ("1 volume 0").
    QCoro::Task<> setSound(int percent, bool muted) override {
        QCoro::Task<> step =
            this->step(u"volume"_s, u"sound %1 %2"_s.arg(percent).arg(muted ? u"muted"_s : u"unmuted"_s));
        co_await step;
    }
    QCoro::Task<> setLoop(bool loop) override {
        QCoro::Task<> step = this->step(u"loop"_s, loop ? u"loop on"_s : u"loop off"_s);
        co_await step;
    }
    // Unlike the other steps this does not go on by itself: it stays suspended until release() is
    // called, by a test action or by onDispose(). Only then is it decided whether the open
    // succeeds, was cancelled or fails as scripted.
    QCoro::Task<> open(QString url, bool play) override {
        record(u"open %1 %2"_s.arg(url, play ? u"play"_s : u"paused"_s));
        Held held{this};
        co_await held;
        failIfScripted(u"open"_s);
    }
    // This and the calls below return nothing to await, so they are only journalled and cannot be
    // scripted to fail.
    void play() override { record(u"play"_s); }
    void pause() override { record(u"pause"_s); }
    void seek(double seconds) override { record(u"seek %1"_s.arg(seconds)); }
    void changeVolume(int percent) override { record(u"volume to %1"_s.arg(percent)); }
    void changeMuted(bool muted) override { record(muted ? u"mute on"_s : u"mute off"_s); }

    // Lets a waiting open finish.
    void release() {
        // The handle is cleared before the coroutine resumes, because resuming may lead to
        // dispose() and so back here. It also makes a release without a waiting open do nothing,
        // as when a player that is already playing is disposed.
        if (m_held)
            std::exchange(m_held, {}).resume();
    }

protected:
    // Journals the disposal first, so it comes before whatever the resumed open sets off. The open
    // resumes inside this call, so it ends as cancelled only if isDisposed() is already true by
    // now. Without cancelOnDispose the open keeps waiting for a "release" action.
    void onDispose() override {
        record(u"dispose"_s);
        if (m_script.cancelOnDispose)
            release();
    }

private:
    // Awaiter that parks the suspended open in the player's m_held. There is room for one handle,
    // so a player can have one open waiting at a time.
    struct Held {
        ScriptedPlayer* player;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const { player->m_held = handle; }
        void await_resume() const noexcept {}
    };

    // Takes its strings by value, since references to the callers' temporaries would not be valid
    // after the wait. The call is journalled before the step can fail, so a failing step still
    // shows up: a failed create leaves "1 create" and then "1 dispose".
    QCoro::Task<> step(QString name, QString call) {
        record(call);
        co_await NextTurn{};
        failIfScripted(name);
    }
    void failIfScripted(const QString& name) {
        // Checked before the scripted failure, so a disposed player reports a cancellation, for
        // which the rows expect no console line. With cancelOnDispose off, a disposed player's
        // step still succeeds or fails as scripted.
        if (isDisposed() && m_script.cancelOnDispose)
            throw Exception(u"disposed"_s, ErrorKind::cancelled);
        if (m_script.failAt == name)
            throw Exception(u"%1 failed"_s.arg(name));
    }
    void record(const QString& call) { m_journal.append(u"%1 %2"_s.arg(m_number).arg(call)); }

    int m_number;
    QStringList& m_journal;
    Script m_script;
    // Empty unless an open is waiting. The handle does not own the coroutine.
    std::coroutine_handle<> m_held;
};

// Runs the event loop until the scripted steps and deferred deletions have settled.
void settle() {
    // A setup needs one turn each for create, volume and loop before it reaches open, so twenty
    // turns leave ample room. Deferred deletions are sent explicitly because processEvents()
    // leaves them pending when no event loop is running.
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The cast holds because the test's factory makes only ScriptedPlayers. Null becomes 0, which is
// what "adopted 0" and "output 0" compare with.
int numberOf(VideoPlayer* player) {
    return player ? static_cast<ScriptedPlayer*>(player)->number() : 0;
}

} // namespace

// One table-driven test: lifecycle_data() describes each case as starting settings, a list of
// actions and the expected journal and console lines, and lifecycle() plays it against a fresh
// controller. Players are numbered from 1 in the order the factory makes them, so a journal also
// shows whether a player was kept or replaced.
class MediaPreviewControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lifecycle_data();
    void lifecycle();
};

// The actions of a row start after the first setup has settled, so player 1, if there is one, is
// then waiting in open or has already failed. Rows with cancelOnDispose off must release each
// player they start, or its open would stay suspended.
void MediaPreviewControllerTest::lifecycle_data() {
    QTest::addColumn<QString>("videoUrl");
    QTest::addColumn<bool>("autoPlay");
    QTest::addColumn<QString>("failAt");
    QTest::addColumn<bool>("cancelOnDispose");
    // "release N" lets player N's open finish; "url X" / "url" and "autoplay on|off" change the
    // settings; "window inactive|active" tells whether it may play; "sound V" asks for sound at
    // volume V, "volume V" and "mute on|off" change the volume and mute; "remove" deletes the preview;
    // "adopted N" / "output N" check which player is adopted / drawn by the output (0: none).
    QTest::addColumn<QStringList>("actions");
    // Compared whole and in order, so an extra or missing call fails the row too.
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<QStringList>("lines");

    // The calls of a silent setup up to the waiting open; setup entries need no action because
    // they are written before the first one runs.
    const QStringList setupA{u"1 create"_s, u"1 volume 0"_s, u"1 loop on"_s, u"1 open a.mp4 play"_s};
    const QStringList setupA2{u"2 create"_s, u"2 volume 0"_s, u"2 loop on"_s, u"2 open a.mp4 play"_s};
    const QStringList setupB2{u"2 create"_s, u"2 volume 0"_s, u"2 loop on"_s, u"2 open b.mp4 play"_s};
    // The remaining placeholder takes the name of the failing step; "open" gives the text of the
    // exception that failIfScripted() throws.
    const QString failure = u"MediaPreview: failed to initialise player: Exception: %1 failed"_s;

    QTest::newRow("no video with autoPlay: image only")
        << QString() << true << QString() << true << QStringList{u"output 0"_s, u"adopted 0"_s}
        << QStringList() << QStringList();
    QTest::newRow("video without autoPlay: no player")
        << u"a.mp4"_s << false << QString() << true << QStringList{u"output 0"_s, u"adopted 0"_s}
        << QStringList() << QStringList();
    // The output gets the player as soon as the setup starts, but the player counts as adopted,
    // and the video as shown, only once open has finished.
    QTest::newRow("image until the setup ends, then the video")
        << u"a.mp4"_s << true << QString() << true
        << QStringList{u"output 1"_s, u"adopted 0"_s, u"release 1"_s, u"adopted 1"_s, u"output 1"_s} << setupA
        << QStringList();
    // A released player is not used again: turning autoPlay back on makes player 2, which goes
    // through the whole setup.
    QTest::newRow("autoPlay off releases the player, on sets up a new one")
        << u"a.mp4"_s << true << QString() << true
        << QStringList{u"release 1"_s, u"adopted 1"_s,   u"autoplay off"_s, u"adopted 0"_s,
                       u"output 0"_s,  u"autoplay on"_s, u"release 2"_s,    u"adopted 2"_s}
        << setupA + QStringList{u"1 dispose"_s} + setupA2 << QStringList();
    // Disposing player 1 cancels its waiting open, and that cancellation must not appear on the
    // console.
    QTest::newRow("video switched during setup: only the new one plays")
        << u"a.mp4"_s << true << QString() << true
        << QStringList{u"url b.mp4"_s, u"output 2"_s, u"release 2"_s, u"adopted 2"_s}
        << setupA + QStringList{u"1 dispose"_s} + setupB2 << QStringList();
    // Player 1's open succeeds after player 2 was adopted, so finishing last must not win:
    // "adopted 2" is checked before and after.
    QTest::newRow("video switched during setup, old setup ends last: never adopted")
        << u"a.mp4"_s << true << QString() << false
        << QStringList{u"url b.mp4"_s, u"release 2"_s, u"adopted 2"_s, u"release 1"_s, u"adopted 2"_s}
        << setupA + QStringList{u"1 dispose"_s} + setupB2 << QStringList();
    // The overtaken setup ends while the new one still waits; it must neither be adopted nor take
    // the output away from player 2.
    QTest::newRow("video switched during setup, old setup ends first: never adopted")
        << u"a.mp4"_s << true << QString() << false
        << QStringList{u"url b.mp4"_s, u"release 1"_s, u"adopted 0"_s,
                       u"output 2"_s,  u"release 2"_s, u"adopted 2"_s}
        << setupA + QStringList{u"1 dispose"_s} + setupB2 << QStringList();
    // The player is disposed when autoPlay goes off, and the end of its setup must not dispose it
    // a second time.
    QTest::newRow("autoPlay off during setup: the late player is disposed, not adopted")
        << u"a.mp4"_s << true << QString() << false
        << QStringList{u"autoplay off"_s, u"output 0"_s, u"release 1"_s, u"adopted 0"_s}
        << setupA + QStringList{u"1 dispose"_s} << QStringList();
    // Both setups open a.mp4, so comparing URLs could not tell the outdated one from the current
    // one.
    QTest::newRow("autoPlay off and on during setup: only the second player is adopted")
        << u"a.mp4"_s << true << QString() << false
        << QStringList{u"autoplay off"_s, u"autoplay on"_s, u"release 1"_s,
                       u"adopted 0"_s,    u"release 2"_s,   u"adopted 2"_s}
        << setupA + QStringList{u"1 dispose"_s} + setupA2 << QStringList();
    QTest::newRow("video removed after adoption: image again")
        << u"a.mp4"_s << true << QString() << true
        << QStringList{u"release 1"_s, u"url"_s, u"adopted 0"_s, u"output 0"_s}
        << setupA + QStringList{u"1 dispose"_s} << QStringList();
    QTest::newRow("empty video with autoPlay turned on: no player")
        << QString() << false << QString() << true << QStringList{u"autoplay on"_s, u"output 0"_s}
        << QStringList() << QStringList();
    // The player is number 1 and opens b.mp4, which shows that the change of URL made no player
    // while autoPlay was off.
    QTest::newRow("video set while autoPlay is off, then autoPlay: the current video")
        << u"a.mp4"_s << false << QString() << true
        << QStringList{u"url b.mp4"_s, u"autoplay on"_s, u"release 1"_s, u"adopted 1"_s}
        << QStringList{u"1 create"_s, u"1 volume 0"_s, u"1 loop on"_s, u"1 open b.mp4 play"_s}
        << QStringList();
    QTest::newRow("preview removed during setup")
        << u"a.mp4"_s << true << QString() << true << QStringList{u"remove"_s}
        << setupA + QStringList{u"1 dispose"_s} << QStringList();
    // The setup resumes after the controller is gone and must not touch it. The release action
    // also checks that the player is still alive at that point.
    QTest::newRow("preview removed during setup, setup ends later")
        << u"a.mp4"_s << true << QString() << false << QStringList{u"remove"_s, u"release 1"_s}
        << setupA + QStringList{u"1 dispose"_s} << QStringList();
    QTest::newRow("preview removed while playing")
        << u"a.mp4"_s << true << QString() << true << QStringList{u"release 1"_s, u"remove"_s}
        << setupA + QStringList{u"1 dispose"_s} << QStringList();
    QTest::newRow("open fails: the line, the player disposed, the image stays")
        << u"a.mp4"_s << true << u"open"_s << true
        << QStringList{u"release 1"_s, u"adopted 0"_s, u"output 0"_s} << setupA + QStringList{u"1 dispose"_s}
        << QStringList{failure.arg(u"open"_s)};
    // Player 1 was let go by the new URL, but its open was not cancelled, so its failure is
    // printed as well. It is still disposed once, before player 2 is created.
    QTest::newRow("an overtaken setup that fails says so too")
        << u"a.mp4"_s << true << u"open"_s << false
        << QStringList{u"url b.mp4"_s, u"release 1"_s, u"release 2"_s, u"adopted 0"_s}
        << setupA + QStringList{u"1 dispose"_s} + setupB2 + QStringList{u"2 dispose"_s}
        << QStringList{failure.arg(u"open"_s), failure.arg(u"open"_s)};
    // No release is needed, since create fails by itself before the first action.
    QTest::newRow("create fails") << u"a.mp4"_s << true << u"create"_s << true
                                  << QStringList{u"adopted 0"_s, u"output 0"_s}
                                  << QStringList{u"1 create"_s, u"1 dispose"_s}
                                  << QStringList{failure.arg(u"create"_s)};
    QTest::newRow("volume fails") << u"a.mp4"_s << true << u"volume"_s << true << QStringList{u"adopted 0"_s}
                                  << QStringList{u"1 create"_s, u"1 volume 0"_s, u"1 dispose"_s}
                                  << QStringList{failure.arg(u"volume"_s)};
    // After adoption the same player is kept: the journal gains only a pause and a play, with no
    // seek and no new setup.
    QTest::newRow("an inactive window pauses the player and plays it on where it was")
        << u"a.mp4"_s << true << QString() << true
        << QStringList{u"release 1"_s, u"window inactive"_s, u"adopted 1"_s, u"window active"_s,
                       u"adopted 1"_s}
        << setupA + QStringList{u"1 pause"_s, u"1 play"_s} << QStringList();
    QTest::newRow("no player is set up while the window is inactive")
        << u"a.mp4"_s << false << QString() << true
        << QStringList{u"window inactive"_s, u"autoplay on"_s,   u"output 0"_s,  u"url b.mp4"_s,
                       u"output 0"_s,        u"window active"_s, u"release 1"_s, u"adopted 1"_s}
        << QStringList{u"1 create"_s, u"1 volume 0"_s, u"1 loop on"_s, u"1 open b.mp4 play"_s}
        << QStringList();
    // Before adoption there is nothing to pause, so the unfinished player is disposed and the
    // active window starts again with player 2.
    QTest::newRow("the window turns inactive during setup: let go, set up again later")
        << u"a.mp4"_s << true << QString() << true
        << QStringList{u"window inactive"_s, u"output 0"_s, u"window active"_s, u"release 2"_s,
                       u"adopted 2"_s}
        << setupA + QStringList{u"1 dispose"_s} + setupA2 << QStringList();
    // Turning autoPlay off disposes the paused player, and turning it on again makes no new one
    // while the window is inactive.
    QTest::newRow("autoPlay on while the window is inactive: the player stays paused")
        << u"a.mp4"_s << true << QString() << true
        << QStringList{u"release 1"_s, u"window inactive"_s, u"autoplay off"_s,
                       u"adopted 0"_s, u"autoplay on"_s,     u"output 0"_s}
        << setupA + QStringList{u"1 pause"_s, u"1 dispose"_s} << QStringList();
    // The first volume goes in as part of the setup through setSound(); later changes use
    // changeVolume() and changeMuted() on the running player.
    QTest::newRow("with sound: set up at the volume asked for, its changes reach the player")
        << u"a.mp4"_s << false << QString() << true
        << QStringList{u"sound 80"_s,  u"autoplay on"_s, u"release 1"_s, u"adopted 1"_s,
                       u"volume 30"_s, u"mute on"_s,     u"mute off"_s}
        << QStringList{u"1 create"_s,       u"1 sound 80 unmuted"_s, u"1 loop on"_s, u"1 open a.mp4 play"_s,
                       u"1 volume to 30"_s, u"1 mute on"_s,          u"1 mute off"_s}
        << QStringList();
    // The setup keeps the 80 it started with. The later values are passed on after open, volume
    // before mute, with 120 limited to 100.
    QTest::newRow("with sound: a change during the setup reaches the player once adopted")
        << u"a.mp4"_s << false << QString() << true
        << QStringList{u"sound 80"_s, u"autoplay on"_s, u"volume 120"_s,
                       u"mute on"_s,  u"release 1"_s,   u"adopted 1"_s}
        << QStringList{u"1 create"_s,          u"1 sound 80 unmuted"_s, u"1 loop on"_s,
                       u"1 open a.mp4 play"_s, u"1 volume to 100"_s,    u"1 mute on"_s}
        << QStringList();
    QTest::newRow("without sound: silent, whatever the volume says")
        << u"a.mp4"_s << true << QString() << true
        << QStringList{u"volume 80"_s, u"release 1"_s, u"adopted 1"_s, u"volume 50"_s, u"mute on"_s} << setupA
        << QStringList();
    // The loop step fails before open, so nothing is released. The first "adopted 0" finds no
    // second attempt; switching autoPlay off and on makes one, which fails and prints its own
    // line.
    QTest::newRow("failed setup is not retried until the settings change")
        << u"a.mp4"_s << true << u"loop"_s << true
        << QStringList{u"adopted 0"_s, u"autoplay off"_s, u"autoplay on"_s, u"adopted 0"_s}
        << QStringList{u"1 create"_s, u"1 volume 0"_s, u"1 loop on"_s, u"1 dispose"_s,
                       u"2 create"_s, u"2 volume 0"_s, u"2 loop on"_s, u"2 dispose"_s}
        << QStringList{failure.arg(u"loop"_s), failure.arg(u"loop"_s)};
}

// Runs one row. The journal, player list and script are declared before the preview, so they
// outlive it even when a failed check returns early.
void MediaPreviewControllerTest::lifecycle() {
    QFETCH(QString, videoUrl);
    QFETCH(bool, autoPlay);
    QFETCH(QString, failAt);
    QFETCH(bool, cancelOnDispose);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, journal);
    QFETCH(QStringList, lines);

    // Must start before the preview is made, as a first setup can fail before any action runs.
    DebugConsole::Capture console;
    QStringList calls;
    // These pointers do not own the players; they turn null on deletion, which the final check
    // relies on.
    QList<QPointer<ScriptedPlayer>> players;
    const Script script{failAt, cancelOnDispose};
    // The number is taken before the player is appended, so player N sits at index N - 1.
    // Ownership passes to the controller.
    auto factory = [&]() {
        auto player = std::make_unique<ScriptedPlayer>(int(players.size()) + 1, calls, script);
        players.append(player.get());
        return std::unique_ptr<VideoPlayer>(std::move(player));
    };

    auto preview = std::make_unique<MediaPreviewController>(factory);
    // Sets the properties between classBegin() and componentComplete(), the order in which QML
    // builds an object.
    preview->classBegin();
    preview->setVideoUrl(videoUrl);
    preview->setAutoPlay(autoPlay);
    preview->componentComplete();
    settle();

    for (const QString& action : actions) {
        // Splits at the first space: "url b.mp4" gives "url" and "b.mp4", while "url" alone gives
        // an empty argument.
        const QString verb = action.section(u' ', 0, 0);
        const QString argument = action.section(u' ', 1);
        if (verb == u"release") {
            const int number = argument.toInt();
            QVERIFY2(number <= players.size() && players[number - 1], qPrintable(action));
            players[number - 1]->release();
        } else if (verb == u"url") {
            preview->setVideoUrl(argument);
        } else if (verb == u"autoplay") {
            preview->setAutoPlay(argument == u"on");
        } else if (verb == u"sound") {
            preview->setSound(true);
            preview->setVolume(argument.toInt());
        } else if (verb == u"volume") {
            preview->setVolume(argument.toInt());
        } else if (verb == u"mute") {
            preview->setMuted(argument == u"on");
        } else if (verb == u"window") {
            preview->setMayPlay(argument == u"active");
        } else if (verb == u"remove") {
            // The preview is null from here on, so a row may continue only with actions that do
            // not use it, such as "release".
            preview.reset();
        } else if (verb == u"adopted") {
            QCOMPARE(numberOf(preview->player()), argument.toInt());
            QCOMPARE(preview->showsVideo(), argument.toInt() != 0);
        } else if (verb == u"output") {
            QCOMPARE(numberOf(preview->outputPlayer()), argument.toInt());
        } else {
            QFAIL(qPrintable(u"unknown action "_s + action));
        }
        // Lets each action take full effect before the next, so "autoplay off" and "autoplay on"
        // are seen as two changes.
        settle();
    }

    // Compared before the preview is reset, so a player still alive at the end of a row has no
    // "dispose" in the expected journal.
    QCOMPARE(calls, journal);
    QCOMPARE(console.lines(), lines);

    // Whatever happened, once the preview is gone every player was disposed exactly once and
    // deleted.
    preview.reset();
    settle();
    for (int number = 1; number <= players.size(); ++number) {
        // Counts whole entries, so a second disposal fails here as surely as a missing one.
        QCOMPARE(calls.count(u"%1 dispose"_s.arg(number)), 1);
        QVERIFY2(!players[number - 1], qPrintable(u"player %1 was not deleted"_s.arg(number)));
    }
}

// Creates a QCoreApplication without a GUI, which NextTurn needs for its timers.
QTEST_GUILESS_MAIN(MediaPreviewControllerTest)
#include "test_mediapreviewcontroller.moc"
