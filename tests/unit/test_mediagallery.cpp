// The gallery's and the viewer's rules about order and time, on timers the test moves by hand: the
// 5-second advance that never leaves a video, the 3-second pause after every user action, wrap-
// around, keys, items with equal ids, the strip's scroll target, the viewer's flashes and zoom
// resets, both advances standing still while the window is not looked at, and the gallery following
// the viewer with only the user's steps reported.

#include "analyticsrecorder.h"
#include "asynctest.h"
#include "manualviewtimer.h"

#include "core/analytics/analyticsservice.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/providers/serviceproviders.h"
#include "features/home/media/fullscreenviewerstate.h"
#include "features/home/media/mediagallerystate.h"
#include "features/home/media/videoplayer.h"
#include "features/home/providers/detailproviders.h"
#include "features/home/providers/videosoundnotifier.h"
#include "platform/inmemorysharedpreferences.h"
#include "state/state.h"
#include "ui/appscope.h"
#include "ui/transientmessages.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Media by a short code per item: "i" an image, "v" a video; ids as given.
QList<MediaItem> mediaOf(const QStringList& kinds, const QStringList& ids = {}) {
    // Without ids the items are named by position, m0, m1 and so on; with ids the list must be at
    // least as long as kinds, because at(i) needs an element there. Any code other than "v" gives
    // an image, and only a video gets a poster, so a test can tell the three kinds of address
    // apart by their path.
    QList<MediaItem> media;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const QString id = ids.isEmpty() ? u"m%1"_s.arg(i) : ids.at(i);
        const bool video = kinds.at(i) == u"v"_s;
        media.append(MediaItem(id, video ? u"video"_s : u"image"_s, u"https://cdn.example/"_s + id,
                               u"https://cdn.example/thumb/"_s + id, u"https://cdn.example/full/"_s + id,
                               video ? std::optional(u"https://cdn.example/poster/"_s + id) : std::nullopt));
    }
    return media;
}

// A player as the viewer's keys drive it: where it stands, and the calls it was given.
class KeyedPlayer : public VideoPlayer {
public:
    // The player starts as playing, so the first Space or click is expected to reach pause()
    // rather than play(). Position and duration are set once here and stay put, since the
    // overrides below only record what was asked.
    KeyedPlayer(double position, double duration) {
        setPosition(position);
        setDuration(duration);
        setPlaying(true);
    }
    // The asynchronous calls finish without suspending and leave no trace in calls, so a row's
    // expected list holds nothing but play, pause and seek.
    QCoro::Task<> create() override { co_return; }
    QCoro::Task<> setVolume(int) override { co_return; }
    QCoro::Task<> setSound(int, bool) override { co_return; }
    QCoro::Task<> setLoop(bool) override { co_return; }
    QCoro::Task<> open(QString, bool) override { co_return; }
    void play() override { calls.append(u"play"_s); }
    void pause() override { calls.append(u"pause"_s); }
    // The number is written in its shortest form, so a seek to 15.0 is recorded as "seek 15",
    // which is the text the rows compare with. The position itself does not move, so a second seek
    // would start from the same place as the first.
    void seek(double seconds) override { calls.append(u"seek %1"_s.arg(seconds)); }
    // Volume and mute requests are dropped on purpose: the rows for Up, Down and M expect an empty
    // call list and read the outcome from the viewer's volume() and muted() instead.
    void changeVolume(int) override {}
    void changeMuted(bool) override {}

    QStringList calls;

protected:
    void onDispose() override {}
};

} // namespace

// QtTest runs the private slots as tests and feeds each one that has a _data partner row by row.
// init() and cleanup() run around each row as well, so no selection, volume or recorded event
// carries over from one row to the next.
class MediaGalleryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The order matters: the recorder has to be listening before its service starts, the
    // container's overrides take values from both the recorder and the clock, and the scope is
    // built on the container and the messages.
    void init() {
        m_clock = std::make_unique<ManualViewClock>();
        m_recorder = std::make_unique<AnalyticsRecorder>();
        QVERIFY(m_recorder->listening());
        AWAIT_TASK(m_recorder->service()->init());
        m_container = std::make_unique<state::Container>(std::vector<state::Override>{
            analyticsServiceProvider.overrideWithValue(m_recorder->service()),
            // The views' timers run only when the test moves the clock.
            viewTimerFactoryProvider.overrideWithValue(m_clock->factory()),
            // The viewer's volume is kept in memory rather than in the player's preferences.
            videoSoundProvider.overrideWith([](state::Ref&) {
                // The notifier gets its store through a coroutine that makes a new, empty one when
                // called, so a volume set in one row cannot be the starting volume of the next.
                return std::make_shared<VideoSoundNotifier>(
                    []() -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
                        co_return std::make_shared<InMemorySharedPreferences>();
                    });
            }),
        });
        m_messages = std::make_unique<TransientMessages>();
        m_scope = std::make_unique<AppScope>(*m_container, *m_messages, nullptr);
    }

    void cleanup() {
        // Users go before what they use: the scope was built on the container and the messages,
        // and the container holds the clock's timer factory and the recorder's service. Left to
        // the members' own destruction, the clock would go first, as it is declared last.
        m_scope.reset();
        m_container.reset();
        m_messages.reset();
        m_clock.reset();
        m_recorder.reset();
    }

    void theGalleryAdvancesEveryFiveSecondsWithoutReporting() {
        auto gallery = makeGallery(mediaOf({u"i"_s, u"i"_s, u"i"_s}));
        QVERIFY(gallery->autoPlaying());
        QCOMPARE(gallery->currentIndex(), 0);
        // Stopping one millisecond short and then adding that one pins the deadline to exactly
        // 5000 ms; a single jump of 5000 would also pass with a shorter interval.
        m_clock->advance(4999ms);
        QCOMPARE(gallery->currentIndex(), 0);
        m_clock->advance(1ms);
        QCOMPARE(gallery->currentIndex(), 1);
        QCOMPARE(gallery->counterText(), u"2 / 3"_s);
        // Ten seconds are two full intervals, so this one call moves from 1 to 2 and then round to
        // 0.
        m_clock->advance(10000ms);
        // After the last comes the first.
        QCOMPARE(gallery->currentIndex(), 0);
        QCOMPARE(gallery->counterText(), u"1 / 3"_s);
        // This waits in real time, with the event loop running, because moving the manual clock
        // gives a wrongly sent event no chance to reach the recorder. Without the wait the count
        // could be zero merely because it was read too early.
        QTest::qWait(100);
        QCOMPARE(m_recorder->events().size(), 0);
    }

    void aUserActionPausesTheAdvanceForThreeSeconds() {
        auto gallery = makeGallery(mediaOf({u"i"_s, u"i"_s, u"i"_s}));
        // On the manual clock: the choice comes at 4000 ms and the step back at 6000, so the
        // advance resumes at 9000, not at 7000. It then waits a full five seconds and moves at
        // 14000; the one second left over from before the choice is not carried on.
        m_clock->advance(4000ms);
        gallery->choose(2);
        QVERIFY(!gallery->autoPlaying());
        QCOMPARE(gallery->currentIndex(), 2);
        m_clock->advance(2000ms);
        gallery->previous(); // a second action postpones the resumption again
        QCOMPARE(gallery->currentIndex(), 1);
        m_clock->advance(2999ms);
        QVERIFY(!gallery->autoPlaying());
        m_clock->advance(1ms);
        QVERIFY(gallery->autoPlaying());
        m_clock->advance(4999ms);
        QCOMPARE(gallery->currentIndex(), 1);
        m_clock->advance(1ms);
        QCOMPARE(gallery->currentIndex(), 2);
        // The user's two steps were reported, the automatic one not.
        QCOMPARE(m_recorder->eventNames(2),
                 (QStringList{u"media_item_selected"_s, u"media_item_selected"_s}));
        // The index is reported as text and counts from zero, unlike counterText(), which counts
        // from one. The game id is the one select() gives its game.
        QCOMPARE(m_recorder->events().at(0).property("index"), u"2"_s);
        QCOMPARE(m_recorder->events().at(0).property("media_id"), u"m2"_s);
        QCOMPARE(m_recorder->events().at(0).property("game_id"), u"neon"_s);
        QCOMPARE(m_recorder->events().at(1).property("index"), u"1"_s);
    }

    void theAdvanceNeverLeavesAVideo() {
        auto gallery = makeGallery(mediaOf({u"i"_s, u"v"_s, u"i"_s}));
        m_clock->advance(5000ms);
        QCOMPARE(gallery->currentIndex(), 1);
        QVERIFY(gallery->displayedIsVideo());
        // For a video the image address is its poster, not its thumbnail, and the video address is
        // the item's main one.
        QCOMPARE(gallery->displayedImageUrl(), u"https://cdn.example/poster/m1"_s);
        QCOMPARE(gallery->displayedVideoUrl(), u"https://cdn.example/m1"_s);
        // A minute is twelve intervals, so an advance that was merely late, or that skipped the
        // video only once, would show here.
        m_clock->advance(60000ms);
        QCOMPARE(gallery->currentIndex(), 1);
        // The user may still step on.
        gallery->next();
        QCOMPARE(gallery->currentIndex(), 2);
    }

    void theCountdownStepsFourTimesASecondAndStopsWhenEmpty() {
        auto gallery = makeGallery(mediaOf({u"i"_s, u"v"_s, u"i"_s}));
        // The spy is attached after the gallery is built, so it counts only the steps of the
        // running countdown and not what building it may emit.
        QSignalSpy steps(gallery.get(), &MediaGalleryState::countdownChanged);
        QCOMPARE(gallery->countdown(), 1.0);
        m_clock->advance(249ms);
        QCOMPARE(steps.size(), 0);
        m_clock->advance(1ms);
        QCOMPARE(gallery->countdown(), 0.95);
        m_clock->advance(4500ms);
        // By now 250 + 4500 = 4750 ms have passed, which is 19 steps of 250 ms. Each takes 1/20
        // off the bar, so 1 - 19 × 0.05 leaves 0.05.
        QCOMPARE(steps.size(), 19);
        QCOMPARE(gallery->countdown(), 0.05);
        // At five seconds the next item (a video), with the bar full again.
        m_clock->advance(250ms);
        QCOMPARE(gallery->currentIndex(), 1);
        QCOMPARE(gallery->countdown(), 1.0);
        m_clock->advance(5000ms);
        // QCOMPARE allows doubles a relative error only, which is nothing at all next to zero. The
        // countdown therefore has to end on exactly 0.0; a tiny remainder from repeated
        // subtraction would fail here.
        QCOMPARE(gallery->countdown(), 0.0);
        // An empty bar on a video: nothing changes any more, however long it stays.
        steps.clear();
        m_clock->advance(60000ms);
        QCOMPARE(steps.size(), 0);
        QCOMPARE(gallery->currentIndex(), 1);
    }

    void aHeldGalleryStandsStillAndGoesOnWhereItStood() {
        auto gallery = makeGallery(mediaOf({u"i"_s, u"i"_s, u"i"_s}));
        m_clock->advance(3000ms);
        // Three of the five seconds are used up, 12 steps of 0.05, so the bar stands at 0.4 and
        // two seconds remain. Holding keeps that remainder, and it is not a pause by the user:
        // autoPlaying() stays true throughout.
        gallery->setHeld(true);
        QSignalSpy steps(gallery.get(), &MediaGalleryState::countdownChanged);
        m_clock->advance(60000ms);
        QCOMPARE(gallery->currentIndex(), 0);
        QCOMPARE(steps.size(), 0);
        QCOMPARE(gallery->countdown(), 0.4);
        QVERIFY(gallery->autoPlaying());
        gallery->setHeld(false);
        m_clock->advance(1999ms);
        QCOMPARE(gallery->currentIndex(), 0);
        m_clock->advance(1ms);
        QCOMPARE(gallery->currentIndex(), 1);
        QCOMPARE(gallery->countdown(), 1.0);
        // Then every five seconds again.
        m_clock->advance(4999ms);
        QCOMPARE(gallery->currentIndex(), 1);
        m_clock->advance(1ms);
        QCOMPARE(gallery->currentIndex(), 2);
        // A resumption after a user action that comes while held waits for the window too.
        gallery->choose(0);
        gallery->setHeld(true);
        // The 3-second pause does run out while the gallery is held, so autoPlaying() turns true
        // again. The countdown it starts stays full, and after the release the whole five seconds
        // are still to come.
        m_clock->advance(30000ms);
        QVERIFY(gallery->autoPlaying());
        QCOMPARE(gallery->currentIndex(), 0);
        QCOMPARE(gallery->countdown(), 1.0);
        gallery->setHeld(false);
        m_clock->advance(5000ms);
        QCOMPARE(gallery->currentIndex(), 1);
    }

    void itemsWithEqualIdsFollowTheFirst() {
        auto gallery = makeGallery(mediaOf({u"i"_s, u"i"_s, u"i"_s}, {u"a"_s, u"b"_s, u"a"_s}));
        // The position is found by id, and the first item with id "a" is at 0, so choosing the
        // third lands on the first. The next step then goes from 0 to 1; counted from 2 it would
        // have wrapped to 0.
        gallery->choose(2);
        QCOMPARE(gallery->currentIndex(), 0);
        QCOMPARE(gallery->displayedId(), u"a"_s);
        gallery->next();
        QCOMPARE(gallery->currentIndex(), 1);
    }

    void keysAndSizes_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("index");
        // The index column is the position after the key, starting from 0. In the fullscreen
        // column -1 means that the viewer must not be asked for; any other value is the index the
        // request has to carry.
        QTest::addColumn<int>("fullscreen");
        QTest::newRow("right") << 3 << int(Qt::Key_Right) << false << true << 1 << -1;
        QTest::newRow("left wraps to the last") << 3 << int(Qt::Key_Left) << false << true << 2 << -1;
        QTest::newRow("a held key moves one item") << 3 << int(Qt::Key_Right) << true << false << 0 << -1;
        QTest::newRow("enter opens the viewer") << 3 << int(Qt::Key_Return) << false << true << 0 << 0;
        QTest::newRow("space opens the viewer") << 3 << int(Qt::Key_Space) << false << true << 0 << 0;
        QTest::newRow("other keys pass") << 3 << int(Qt::Key_A) << false << false << 0 << -1;
        QTest::newRow("one item: right selects it again")
            << 1 << int(Qt::Key_Right) << false << true << 0 << -1;
        // Qt has separate codes for the main Return key and the keypad's Enter, and both have to
        // open the viewer. This row covers the second one.
        QTest::newRow("one item: enter opens") << 1 << int(Qt::Key_Enter) << false << true << 0 << 0;
        QTest::newRow("no media: no keys") << 0 << int(Qt::Key_Return) << false << false << 0 << -1;
    }
    void keysAndSizes() {
        QFETCH(int, count);
        QFETCH(int, key);
        QFETCH(bool, autoRepeat);
        QFETCH(bool, handled);
        QFETCH(int, index);
        QFETCH(int, fullscreen);
        // A count of 0 gives an empty list, so this also builds a gallery without media; its index
        // is still expected to be 0 and its keys to be passed on.
        auto gallery = makeGallery(mediaOf(QStringList(count, u"i"_s)));
        QSignalSpy opened(gallery.get(), &MediaGalleryState::fullscreenRequested);
        // One item or none: nothing advances by itself.
        QCOMPARE(gallery->autoPlaying(), count > 1);
        QCOMPARE(gallery->handleKey(key, autoRepeat), handled);
        QCOMPARE(gallery->currentIndex(), index);
        QCOMPARE(opened.size(), fullscreen < 0 ? 0 : 1);
        if (fullscreen >= 0)
            QCOMPARE(opened.at(0).at(0).toInt(), fullscreen);
        // With a single item the index cannot show that Right did anything, so the reported event
        // is the evidence: the same item is selected again and counted as a user's step.
        if (count == 1 && key == Qt::Key_Right) {
            QCOMPARE(m_recorder->eventNames(1), QStringList{u"media_item_selected"_s});
            QCOMPARE(m_recorder->events().at(0).property("index"), u"0"_s);
        }
    }

    void theFirstItemIsSelectedAfterTheFirstBuild() {
        auto gallery = makeGallery(mediaOf({u"i"_s, u"i"_s}));
        // The selection is not yet made when the gallery is complete; it follows once the event
        // loop runs, which waitUntil allows. Code that reads the provider straight after building
        // the gallery must expect it to be empty.
        QVERIFY(!m_container->read(selectedMediaItemProvider));
        QVERIFY(
            AsyncTest::waitUntil([&] { return m_container->read(selectedMediaItemProvider).has_value(); }));
        QCOMPARE(m_container->read(selectedMediaItemProvider)->id(), u"m0"_s);
        // The automatic first selection must not count as the user's. The short wait gives an
        // event sent along with it time to arrive before the count is read.
        QTest::qWait(50);
        QCOMPARE(m_recorder->events().size(), 0);
    }

    void theStripScrollsToCentreAThumbnail_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("target");
        QTest::newRow("the first stays at the start") << 0 << 0.0;
        // For index 5 in a strip 500 wide this gives 760 - 250 + 76 = 586, within the limits.
        // Index 0 would come to -174 and is raised to 0; index 9 would come to 1194 and is cut to
        // the largest offset, 1000.
        QTest::newRow("one in the middle is centred") << 5 << 5 * 152.0 - 250 + 76;
        QTest::newRow("one near the end stops at the largest offset") << 9 << 1000.0;
    }
    void theStripScrollsToCentreAThumbnail() {
        QFETCH(int, index);
        QFETCH(double, target);
        QCOMPARE(MediaGalleryState::scrollTarget(index, 500, 1000), target);
    }

    // --- Viewer ------------------------------------------------------------------------------

    void theViewerStepsFlashesAndAdvances() {
        select(mediaOf({u"i"_s, u"i"_s, u"i"_s}));
        FullscreenViewerState viewer;
        startViewer(viewer);
        QSignalSpy changes(&viewer, &FullscreenViewerState::indexChanged);
        // Opening on an item is not a step: the spy is already attached, yet the first change it
        // holds further down is the one from the Right key.
        viewer.open(2);
        QCOMPARE(viewer.counterText(), u"3 / 3"_s);
        QVERIFY(viewer.handleKey(Qt::Key_Right, false));
        QCOMPARE(viewer.currentIndex(), 0);
        QVERIFY(viewer.showNextFlash());
        // The flash lasts 200 ms from the step, checked from both sides of the limit.
        m_clock->advance(199ms);
        QVERIFY(viewer.showNextFlash());
        m_clock->advance(1ms);
        QVERIFY(!viewer.showNextFlash());
        viewer.previous();
        QCOMPARE(viewer.currentIndex(), 2);
        QVERIFY(viewer.showPrevFlash());
        // Every change restarts the 5 seconds; the automatic step flashes like a user's.
        m_clock->advance(4999ms);
        QCOMPARE(viewer.currentIndex(), 2);
        m_clock->advance(1ms);
        QCOMPARE(viewer.currentIndex(), 0);
        QVERIFY(viewer.showNextFlash());
        QCOMPARE(changes.size(), 3);
        // The second value tells a user's step, true, from the viewer's own, false. The gallery is
        // connected to this same signal and reports by that difference, so the flag must stay
        // right even though both kinds of step flash alike.
        QCOMPARE(changes.at(0), (QVariantList{0, true}));
        QCOMPARE(changes.at(1), (QVariantList{2, true}));
        QCOMPARE(changes.at(2), (QVariantList{0, false}));
        // Escape closes; the advance stops with it.
        QSignalSpy closing(&viewer, &FullscreenViewerState::closeRequested);
        // Escape only emits the request. The state stays open until close() is called, which the
        // test does itself, in place of the view that would answer the signal.
        QVERIFY(viewer.handleKey(Qt::Key_Escape, false));
        QCOMPARE(closing.size(), 1);
        viewer.close();
        m_clock->advance(20000ms);
        QCOMPARE(changes.size(), 3);
    }

    void aHeldViewerStandsStillAndGoesOnWhereItStood() {
        select(mediaOf({u"i"_s, u"i"_s, u"i"_s}));
        FullscreenViewerState viewer;
        startViewer(viewer);
        QSignalSpy changes(&viewer, &FullscreenViewerState::indexChanged);
        viewer.open(0);
        m_clock->advance(3000ms);
        viewer.setHeld(true);
        m_clock->advance(60000ms);
        QCOMPARE(viewer.currentIndex(), 0);
        QCOMPARE(changes.size(), 0);
        // Released, the two seconds that were left come first, then every five seconds again.
        viewer.setHeld(false);
        m_clock->advance(1999ms);
        QCOMPARE(viewer.currentIndex(), 0);
        m_clock->advance(1ms);
        QCOMPARE(viewer.currentIndex(), 1);
        m_clock->advance(4999ms);
        QCOMPARE(viewer.currentIndex(), 1);
        m_clock->advance(1ms);
        QCOMPARE(viewer.currentIndex(), 2);
        // A step made while held restarts the wait, which begins only once released.
        viewer.setHeld(true);
        // The step by hand works while held and wraps from 2 to 0. What was left of the old wait
        // is dropped, so after the release the full five seconds run, not a remainder.
        viewer.next();
        QCOMPARE(viewer.currentIndex(), 0);
        m_clock->advance(30000ms);
        QCOMPARE(viewer.currentIndex(), 0);
        viewer.setHeld(false);
        m_clock->advance(4999ms);
        QCOMPARE(viewer.currentIndex(), 0);
        m_clock->advance(1ms);
        QCOMPARE(viewer.currentIndex(), 1);
        // Opened while held, it waits for the window too.
        viewer.close();
        // Closing and opening again does not lift the hold: it is set between the two, and the
        // wait still starts only at the release.
        viewer.setHeld(true);
        viewer.open(0);
        m_clock->advance(30000ms);
        QCOMPARE(viewer.currentIndex(), 0);
        viewer.setHeld(false);
        m_clock->advance(5000ms);
        QCOMPARE(viewer.currentIndex(), 1);
    }

    void theViewerWaitsOnVideosAndResetsZoomAfterThem() {
        select(mediaOf({u"i"_s, u"i"_s, u"v"_s, u"i"_s}));
        FullscreenViewerState viewer;
        startViewer(viewer);
        viewer.open(0);
        // The counter is compared with its value after opening, because opening raises it too, as
        // the last check shows. A fixed number would tie the test to how often the viewer had been
        // opened.
        const int opened = viewer.zoomGeneration();
        viewer.next(); // image to image keeps the zoom
        QCOMPARE(viewer.zoomGeneration(), opened);
        viewer.next();
        QVERIFY(viewer.currentIsVideo());
        m_clock->advance(30000ms);
        QCOMPARE(viewer.currentIndex(), 2);
        // The two steps over the video, onto it and off it again, together raise the counter by
        // exactly one.
        viewer.next(); // after a video the image starts afresh
        QCOMPARE(viewer.zoomGeneration(), opened + 1);
        viewer.close();
        viewer.open(0);
        QCOMPARE(viewer.zoomGeneration(), opened + 2);
    }

    void theViewersKeysDriveItsVideo_data() {
        QTest::addColumn<QString>("shown"); // "trailer", or the media by code, e.g. "ivi"
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("position");
        // The position and volume are those before the key, and the player's duration is always 20
        // s. The calls column lists what the player must have been told, in order, while the last
        // three columns are read from the viewer.
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("volumeAfter");
        QTest::addColumn<bool>("mutedAfter");
        QTest::addColumn<int>("indexAfter");
        const QStringList none;
        QTest::newRow("trailer: Right seeks 5 s on")
            << u"trailer"_s << 0 << 10.0 << 50 << int(Qt::Key_Right) << false << true
            << QStringList{u"seek 15"_s} << 50 << false << 0;
        QTest::newRow("trailer: Left seeks 5 s back")
            << u"trailer"_s << 0 << 10.0 << 50 << int(Qt::Key_Left) << false << true
            << QStringList{u"seek 5"_s} << 50 << false << 0;
        // Five seconds back from 2 would be -3, so the seek is limited to 0. In the next row 18 +
        // 5 = 23 is limited in the same way to the duration of 20.
        QTest::newRow("trailer: Left near the start goes to the start")
            << u"trailer"_s << 0 << 2.0 << 50 << int(Qt::Key_Left) << false << true
            << QStringList{u"seek 0"_s} << 50 << false << 0;
        QTest::newRow("trailer: Right near the end goes to the end")
            << u"trailer"_s << 0 << 18.0 << 50 << int(Qt::Key_Right) << false << true
            << QStringList{u"seek 20"_s} << 50 << false << 0;
        // Auto-repeat is accepted for seeking, unlike the gallery's arrows, where a held key is
        // ignored. Space below must refuse it, or holding the key down would keep switching
        // between pause and play.
        QTest::newRow("trailer: a held arrow goes on seeking")
            << u"trailer"_s << 0 << 10.0 << 50 << int(Qt::Key_Right) << true << true
            << QStringList{u"seek 15"_s} << 50 << false << 0;
        QTest::newRow("trailer: Space pauses")
            << u"trailer"_s << 0 << 10.0 << 50 << int(Qt::Key_Space) << false << true
            << QStringList{u"pause"_s} << 50 << false << 0;
        QTest::newRow("trailer: a held Space pauses once")
            << u"trailer"_s << 0 << 10.0 << 50 << int(Qt::Key_Space) << true << false << none << 50 << false
            << 0;
        QTest::newRow("trailer: Up is louder") << u"trailer"_s << 0 << 10.0 << 50 << int(Qt::Key_Up) << false
                                               << true << none << 55 << false << 0;
        QTest::newRow("trailer: Up at full stays full") << u"trailer"_s << 0 << 10.0 << 100 << int(Qt::Key_Up)
                                                        << false << true << none << 100 << false << 0;
        QTest::newRow("trailer: Down is quieter") << u"trailer"_s << 0 << 10.0 << 50 << int(Qt::Key_Down)
                                                  << false << true << none << 45 << false << 0;
        // One step down from 3 would be -2, so the volume stops at 0. Reaching silence this way
        // does not set the mute flag, which belongs to M alone in these rows.
        QTest::newRow("trailer: Down at silence stays silent")
            << u"trailer"_s << 0 << 10.0 << 3 << int(Qt::Key_Down) << false << true << none << 0 << false
            << 0;
        QTest::newRow("trailer: M mutes")
            << u"trailer"_s << 0 << 10.0 << 50 << int(Qt::Key_M) << false << true << none << 50 << true << 0;
        QTest::newRow("trailer: another key is passed on")
            << u"trailer"_s << 0 << 10.0 << 50 << int(Qt::Key_A) << false << false << none << 50 << false
            << 0;
        // Left and Right seek only in a trailer. Among other media they must stay free for
        // stepping, or the user could not leave a video with the keys.
        QTest::newRow("a video among pictures: Right steps, no seek")
            << u"ivi"_s << 1 << 10.0 << 50 << int(Qt::Key_Right) << false << true << none << 50 << false << 2;
        QTest::newRow("a video among pictures: Up is louder")
            << u"ivi"_s << 1 << 10.0 << 50 << int(Qt::Key_Up) << false << true << none << 55 << false << 1;
        QTest::newRow("a video among pictures: Space pauses")
            << u"ivi"_s << 1 << 10.0 << 50 << int(Qt::Key_Space) << false << true << QStringList{u"pause"_s}
            << 50 << false << 1;
        QTest::newRow("a picture: Space is passed on") << u"ivi"_s << 0 << 10.0 << 50 << int(Qt::Key_Space)
                                                       << false << false << none << 50 << false << 0;
        QTest::newRow("a picture: Up is passed on")
            << u"ivi"_s << 0 << 10.0 << 50 << int(Qt::Key_Up) << false << false << none << 50 << false << 0;
        QTest::newRow("a picture: M is passed on")
            << u"ivi"_s << 0 << 10.0 << 50 << int(Qt::Key_M) << false << false << none << 50 << false << 0;
    }
    void theViewersKeysDriveItsVideo() {
        QFETCH(QString, shown);
        QFETCH(int, index);
        QFETCH(double, position);
        QFETCH(int, volume);
        QFETCH(int, key);
        QFETCH(bool, repeat);
        QFETCH(bool, handled);
        QFETCH(QStringList, calls);
        QFETCH(int, volumeAfter);
        QFETCH(bool, mutedAfter);
        QFETCH(int, indexAfter);
        QStringList kinds;
        // The code is split into letters, one item each, so "ivi" is image, video, image. The word
        // "trailer" is split as well and becomes seven images, which do no harm, since
        // openTrailer() shows its own single video instead.
        for (const QChar kind : shown)
            kinds.append(kind);
        select(mediaOf(kinds));
        FullscreenViewerState viewer;
        startViewer(viewer);
        if (shown == u"trailer"_s)
            viewer.openTrailer(u"https://cdn.example/trailer.mp4"_s);
        else
            viewer.open(index);
        KeyedPlayer player(position, 20);
        viewer.setPlayer(&player);
        // The starting volume has to be set before the key, as Up and Down change it by 5 from
        // where it stands.
        viewer.setVolume(volume);
        QCOMPARE(viewer.handleKey(key, repeat), handled);
        QCOMPARE(player.calls, calls);
        QCOMPARE(viewer.volume(), volumeAfter);
        QCOMPARE(viewer.muted(), mutedAfter);
        QCOMPARE(viewer.currentIndex(), indexAfter);
    }

    void aTrailerPlaysAloneWithItsCloseButton() {
        select(mediaOf({u"i"_s, u"i"_s, u"i"_s}));
        FullscreenViewerState viewer;
        startViewer(viewer);
        QSignalSpy changes(&viewer, &FullscreenViewerState::indexChanged);
        QSignalSpy closing(&viewer, &FullscreenViewerState::closeRequested);
        // Three images are selected, yet the viewer must count one item: the trailer stands in for
        // the game's media and is not added to them.
        viewer.openTrailer(u"https://cdn.example/trailer.mp4"_s);
        QVERIFY(viewer.trailer());
        QCOMPARE(viewer.count(), 1);
        QVERIFY(viewer.currentIsVideo());
        QCOMPARE(viewer.currentUrl(), u"https://cdn.example/trailer.mp4"_s);
        QCOMPARE(viewer.currentPoster(), QString());
        QVERIFY(viewer.showsClose());
        // A click on it plays and pauses instead of closing it; no step, no advance.
        KeyedPlayer player(3, 20);
        viewer.setPlayer(&player);
        // The player was made as playing, so the click must arrive as one pause. On a single image
        // the same click asks for the viewer to be closed.
        viewer.itemClicked();
        QCOMPARE(player.calls, QStringList{u"pause"_s});
        QCOMPARE(closing.size(), 0);
        m_clock->advance(30000ms);
        QCOMPARE(changes.size(), 0);
        // Opened on the game's media again, the media show.
        viewer.close();
        viewer.open(1);
        QVERIFY(!viewer.trailer());
        QCOMPARE(viewer.count(), 3);
        QVERIFY(!viewer.currentIsVideo());
        QVERIFY(viewer.showsClose());
    }

    void aSingleItemViewerOnlyCloses() {
        select(mediaOf({u"i"_s}));
        FullscreenViewerState viewer;
        startViewer(viewer);
        QSignalSpy closing(&viewer, &FullscreenViewerState::closeRequested);
        viewer.open(0);
        // Here Right is passed on, whereas the gallery with one item handles it and selects that
        // item again.
        QVERIFY(!viewer.handleKey(Qt::Key_Right, false));
        m_clock->advance(20000ms);
        QCOMPARE(viewer.currentIndex(), 0);
        viewer.itemClicked();
        QCOMPARE(closing.size(), 1);
    }

    void theGalleryFollowsTheViewerAndReportsOnlyTheUsersSteps() {
        auto gallery = makeGallery(mediaOf({u"i"_s, u"i"_s, u"i"_s}));
        // The viewer opens on the gallery's game.
        FullscreenViewerState viewer;
        startViewer(viewer);
        // This signal is the only link between the two, and it carries both the new index and
        // whether the user made the step.
        connect(&viewer, &FullscreenViewerState::indexChanged, gallery.get(),
                &MediaGalleryState::viewerIndexChanged);
        viewer.open(gallery->currentIndex());
        viewer.chooseDot(2);
        QCOMPARE(gallery->currentIndex(), 2);
        // The viewer's own step moves the gallery too, unreported; the gallery's advance waits.
        m_clock->advance(5000ms);
        // The viewer was on the last item, so its own step wraps from 2 to 0 and the gallery has
        // to follow it there. Five seconds have passed since the dot was chosen, longer than the
        // 3-second pause after a user action, so that pause alone would not explain why the
        // gallery is still waiting.
        QCOMPARE(viewer.currentIndex(), 0);
        QCOMPARE(gallery->currentIndex(), 0);
        QVERIFY(!gallery->autoPlaying());
        QCOMPARE(m_recorder->eventNames(1), QStringList{u"media_item_selected"_s});
        QCOMPARE(m_recorder->events().at(0).property("index"), u"2"_s);
    }

private:
    // A game of these media is the selected one.
    void select(const QList<MediaItem>& media) {
        // This has to come before a gallery is completed or a viewer opened, since both take their
        // media from the selected game. Only the id and the media are given; the other fields keep
        // their defaults.
        m_container->set(selectedGameProvider,
                         std::optional<Game>(Game(Game::Data{.id = u"neon"_s, .media = media})));
    }

    // The gallery as its view makes it, on the selected game of these media.
    std::unique_ptr<MediaGalleryState> makeGallery(const QList<MediaItem>& media) {
        select(media);
        auto gallery = std::make_unique<MediaGalleryState>();
        // These calls follow the order in which QML builds an element: classBegin(), then the
        // properties, then componentComplete(). The scope must be in place by the last one, when
        // the gallery starts working with the selected game.
        gallery->classBegin();
        gallery->setScope(m_scope.get());
        gallery->componentComplete();
        return gallery;
    }

    // The viewer as its view makes it; it opens on the game then selected.
    void startViewer(FullscreenViewerState& viewer) {
        // The viewer is only prepared here and shows nothing until the test calls open() or
        // openTrailer(). It lives on the test's stack and so is gone before cleanup() takes the
        // scope away.
        viewer.classBegin();
        viewer.setScope(m_scope.get());
        viewer.componentComplete();
    }

    std::unique_ptr<AnalyticsRecorder> m_recorder;
    std::unique_ptr<state::Container> m_container;
    std::unique_ptr<TransientMessages> m_messages;
    std::unique_ptr<AppScope> m_scope;
    std::unique_ptr<ManualViewClock> m_clock;
};

// The test runs on a QCoreApplication without a window system, which is enough because only the
// state objects are exercised, never their views. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(MediaGalleryTest)
#include "test_mediagallery.moc"
