// Switching the game list's filter over a generated catalogue of 10,000 games, a quarter of them
// installed: the real game list (GameListView.qml with its GameListState, GameListModel and cards)
// in an offscreen window, its filter box changed with the arrow keys as a player does.
//
// Each switch is timed from the key until the list's model holds the games of the new choice;
// every choice is visited in turn, several rounds, and each switch's median over the rounds counts.
//
// Prints a line per switch and, last, "BENCH filter_switch_ms <ms>" (the worst switch).

#include "benchsupport.h"
#include "cataloguegenerator.h"
#include "windowbenchsupport.h"

#include "app/qmlmodules.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/catalogue/game.h"
#include "core/launch/playtimetracker.h"
#include "core/launch/playtimetrackerprovider.h"
#include "core/providers/installationproviders.h"
#include "core/providers/settingsproviders.h"
#include "features/home/list/gamelistmodel.h"
#include "features/home/list/gameliststate.h"
#include "state/state.h"
#include "ui/appscope.h"
#include "ui/texts.h"
#include "ui/transientmessages.h"
#include "ui/viewimportpath.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kGameCount = 10000;
constexpr int kRounds = 9;

QCoro::Task<QList<Game>> catalogueOf(QList<Game> games) {
    co_return games;
}

QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

} // namespace

int main(int argc, char** argv) {
    useBenchmarkWindowSettings();
    QApplication app(argc, argv);
    QTemporaryDir data;
    qputenv("PAVLORA_DATA_DIR", QFile::encodeName(data.filePath(u"data"_s)));

    benchdata::CatalogueGenerator generator(20240611);
    const QList<Game> games = generator.games(kGameCount);
    // Every fourth game is installed: its folder and its marker.
    int installedCount = 0;
    for (int i = 0; i < kGameCount; i += 4) {
        const QString folder = data.filePath(u"Games/"_s + games.at(i).id());
        QFile marker(folder + u"/.etag"_s);
        if (!QDir().mkpath(folder) || !marker.open(QIODevice::WriteOnly) || marker.write("\"v1\"") != 4)
            fail(u"cannot write the marker of "_s + games.at(i).id());
        ++installedCount;
    }

    state::Container container(std::vector<state::Override>{
        playtimeTrackerProvider.overrideWithValue(std::shared_ptr<PlaytimeTracker>()),
        gamesProvider.overrideWith([games](state::Ref) { return catalogueOf(games); }),
        installationPathProvider.overrideWith(
            [path = data.filePath(u"Games"_s)](state::Ref) { return fixedPath(path); }),
        languageCodeProvider.overrideWithValue(u"en"_s),
    });
    TransientMessages messages;
    AppScope scope(container, messages, nullptr);
    scope.texts()->setLanguage(u"en"_s);
    QQmlEngine engine;
    addViewImportPath(engine);
    AppScope::install(engine, scope);

    QQuickWindow window;
    window.resize(300, 900);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        fail(u"the window was never exposed"_s);
    QQmlComponent component(&engine, QUrl(u"qrc:/Pavlora/Home/GameListView.qml"_s));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{u"width"_s, 300}, {u"height"_s, window.height()}})));
    if (!root)
        fail(component.errorString());
    root->setParentItem(window.contentItem());
    GameListState* list = root->findChild<GameListState*>();
    QQuickItem* box = findItem(root.get(), u"filterBox"_s);
    if (!list || !box)
        fail(u"the game list has no state or no filter box"_s);
    if (!spinUntil([&] { return list->countInstalled() + list->countNotInstalled() == kGameCount; }, 60000))
        fail(u"the statuses never all arrived"_s);
    if (list->countInstalled() != installedCount)
        fail(u"the list counts %1 installed games, not %2"_s.arg(list->countInstalled()).arg(installedCount));
    QTest::qWait(300);

    // All, installed, not installed, update available, and back up to all.
    const std::vector<std::pair<Qt::Key, int>> switches{{Qt::Key_Down, installedCount},
                                                        {Qt::Key_Down, kGameCount - installedCount},
                                                        {Qt::Key_Down, 0},
                                                        {Qt::Key_Up, kGameCount - installedCount},
                                                        {Qt::Key_Up, installedCount},
                                                        {Qt::Key_Up, kGameCount}};
    const QStringList names{u"all → installed"_s,           u"installed → not installed"_s,
                            u"not installed → update"_s,    u"update → not installed"_s,
                            u"not installed → installed"_s, u"installed → all"_s};

#ifdef NDEBUG
    const char* build = "optimised";
#else
    const char* build = "NOT optimised";
#endif
    std::printf("filter_switch_bench: %d games, %d installed, %d rounds, %s build\n", kGameCount,
                installedCount, kRounds, build);
    QFile loadAverage(u"/proc/loadavg"_s);
    if (loadAverage.open(QIODevice::ReadOnly))
        std::printf("load average at start: %s\n", loadAverage.readLine().trimmed().constData());

    window.requestActivate();
    if (!QTest::qWaitForWindowActive(&window))
        fail(u"the window never became active"_s);
    box->forceActiveFocus();
    std::vector<std::vector<double>> rounds;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<double> timings;
        for (const auto& [key, rows] : switches) {
            const Clock::time_point start = Clock::now();
            QTest::keyClick(&window, key);
            if (!spinUntil([&, wanted = rows] { return list->model()->games().size() == wanted; }, 5000))
                fail(u"the list never showed %1 games"_s.arg(rows));
            timings.push_back(millisecondsSince(start));
            // The next choice comes a while later, as a person picks it.
            QTest::qWait(120);
        }
        rounds.push_back(std::move(timings));
    }

    double worst = 0;
    for (std::size_t at = 0; at < switches.size(); ++at) {
        std::vector<double> values;
        for (const auto& timings : rounds)
            values.push_back(timings[at]);
        const double ms = median(values);
        worst = std::max(worst, ms);
        std::printf("%-28s rows %5d | %7.2f ms\n", qPrintable(names.at(qsizetype(at))), switches[at].second,
                    ms);
    }
    std::printf("BENCH filter_switch_ms %.3f\n", worst);
    root.reset();
    return 0;
}
