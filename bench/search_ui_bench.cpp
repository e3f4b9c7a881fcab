// Typing a search into the game list over a generated catalogue of 10,000 games: the real game
// list (GameListView.qml with its GameListState, GameListModel and cards) in an offscreen window,
// beside a minimal program of the same kind in a second window: a search field over a list of the
// same titles, filtered by a plain substring test and shown through a model reset.
//
// Each key of the query is typed into the focused field; the time runs from the key until the
// list's model holds the rows of the typed text (for the launcher, exactly the ranked list of
// FuzzySearch). Both programs are typed into in turn, several rounds, and each key's median over
// the rounds counts.
//
// Prints a line per key and, last, "BENCH search_keystroke_to_model_ms <ms>" (the launcher's worst
// key) and "BENCH search_ui_vs_minimal_ratio <factor>" (the launcher's worst key over the minimal
// program's worst key).

#include "benchsupport.h"
#include "cataloguegenerator.h"
#include "windowbenchsupport.h"

#include "app/qmlmodules.h"
#include "core/catalogue/catalogueproviders.h"
#include "core/catalogue/fuzzysearch.h"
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

#include <QAbstractListModel>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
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
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kGameCount = 10000;
constexpr int kRounds = 9;
const QString kQuery = u"castle"_s;

QCoro::Task<QList<Game>> catalogueOf(QList<Game> games) {
    co_return games;
}

QCoro::Task<QString> fixedPath(QString path) {
    co_return path;
}

// The minimal program's model: the titles that contain the text, shown by a model reset.
class MinimalModel : public QAbstractListModel {
public:
    explicit MinimalModel(QStringList titles)
        : m_all(std::move(titles))
        , m_shown(m_all) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(m_shown.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        return role == Qt::DisplayRole && index.row() < m_shown.size() ? QVariant(m_shown.at(index.row()))
                                                                       : QVariant();
    }
    QHash<int, QByteArray> roleNames() const override { return {{Qt::DisplayRole, "title"}}; }

    void filter(const QString& text) {
        const QString wanted = text.trimmed();
        beginResetModel();
        m_shown.clear();
        for (const QString& title : std::as_const(m_all)) {
            if (title.contains(wanted, Qt::CaseInsensitive))
                m_shown.append(title);
        }
        endResetModel();
    }

    const QStringList& shown() const { return m_shown; }

private:
    QStringList m_all;
    QStringList m_shown;
};

// A small QObject front for the minimal model, so its QML calls filter() like a view state.
class MinimalFilter : public QObject {
    Q_OBJECT
public:
    explicit MinimalFilter(MinimalModel& model)
        : m_model(model) {}
    Q_INVOKABLE void setText(const QString& text) { m_model.filter(text); }

private:
    MinimalModel& m_model;
};

const char* const kMinimalQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

Rectangle {
    color: "#252526"
    TextField {
        id: search
        objectName: "searchField"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        placeholderText: "Search games..."
        onTextEdited: minimalFilter.setText(text)
    }
    ListView {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: search.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 12
        clip: true
        model: minimalModel
        delegate: Rectangle {
            required property string title
            width: ListView.view.width
            height: 130
            color: "#303030"
            Label {
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: 10
                text: parent.title
                color: "white"
                font.bold: true
            }
        }
    }
}
)";

// One program under test: its window, its field and how to tell that its model shows a text's rows.
struct Program {
    QString name;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    QQuickItem* field = nullptr;
    std::function<bool(const QString&)> shows;
};

// Types the query into the program's field one key at a time; returns each key's times.
std::vector<double> typeQuery(Program& program) {
    program.window->requestActivate();
    if (!QTest::qWaitForWindowActive(program.window.get()))
        fail(program.name + u": the window never became active"_s);
    program.field->forceActiveFocus();
    std::vector<double> timings;
    for (qsizetype key = 0; key < kQuery.size(); ++key) {
        const QString typed = kQuery.left(key + 1);
        const Clock::time_point start = Clock::now();
        QTest::keyClick(program.window.get(), kQuery.at(key).toLatin1());
        if (!spinUntil([&] { return program.shows(typed); }, 5000))
            fail(u"[%1] "_s.arg(program.field->property("text").toString()) + program.name +
                 u": the list never showed the rows of \""_s + typed + u'"');
        timings.push_back(millisecondsSince(start));
        // The next key comes a while later, as a person types.
        QTest::qWait(120);
    }
    // Clear the field for the next round.
    QTest::keySequence(program.window.get(), QKeySequence::SelectAll);
    QTest::keyClick(program.window.get(), Qt::Key_Backspace);
    if (!spinUntil([&] { return program.shows(QString()); }, 5000))
        fail(program.name + u": the list never showed every row again"_s);
    QTest::qWait(200);
    return timings;
}

std::unique_ptr<QQuickWindow> makeWindow() {
    auto window = std::make_unique<QQuickWindow>();
    window->resize(300, 900);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        fail(u"the window was never exposed"_s);
    return window;
}

std::unique_ptr<QQuickItem> place(QQmlComponent& component, QQuickWindow& window) {
    if (component.isError())
        fail(component.errorString());
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{u"width"_s, 300}, {u"height"_s, window.height()}})));
    if (!item)
        fail(component.errorString());
    item->setParentItem(window.contentItem());
    return item;
}

} // namespace

int main(int argc, char** argv) {
    useBenchmarkWindowSettings();
    QApplication app(argc, argv);
    QTemporaryDir data;
    qputenv("PAVLORA_DATA_DIR", QFile::encodeName(data.filePath(u"data"_s)));

    benchdata::CatalogueGenerator generator(20240611);
    const QList<Game> games = generator.games(kGameCount);
    QStringList titles;
    for (const Game& game : games)
        titles.append(game.title());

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
    MinimalModel minimalModel(titles);
    MinimalFilter minimalFilter(minimalModel);
    QQmlEngine engine;
    addViewImportPath(engine);
    AppScope::install(engine, scope);
    engine.rootContext()->setContextProperty(u"minimalModel"_s, &minimalModel);
    engine.rootContext()->setContextProperty(u"minimalFilter"_s, &minimalFilter);

    // What the launcher's list must show for a text: the ranked list, compared record by record.
    QHash<QString, QList<Game>> expected;
    for (qsizetype length = 0; length <= kQuery.size(); ++length)
        expected.insert(kQuery.left(length), FuzzySearch::rank(games, kQuery.left(length)));

    Program launcher{u"launcher"_s, makeWindow(), nullptr, nullptr, nullptr};
    QQmlComponent listComponent(&engine, QUrl(u"qrc:/Pavlora/Home/GameListView.qml"_s));
    launcher.root = place(listComponent, *launcher.window);
    launcher.field = findItem(launcher.root.get(), u"searchField"_s);
    GameListModel* model = nullptr;
    for (GameListState* state : launcher.root->findChildren<GameListState*>())
        model = state->model();
    if (!launcher.field || !model)
        fail(u"the game list has no search field or no model"_s);
    launcher.shows = [model, &expected](const QString& text) {
        const QList<Game>& want = expected[text];
        const QList<Game>& shown = model->games();
        return shown.size() == want.size() &&
               std::equal(shown.cbegin(), shown.cend(), want.cbegin(),
                          [](const Game& a, const Game& b) { return a.instanceKey() == b.instanceKey(); });
    };

    Program minimal{u"minimal"_s, makeWindow(), nullptr, nullptr, nullptr};
    QQmlComponent minimalComponent(&engine);
    minimalComponent.setData(kMinimalQml, QUrl(u"qrc:/bench/Minimal.qml"_s));
    minimal.root = place(minimalComponent, *minimal.window);
    minimal.field = findItem(minimal.root.get(), u"searchField"_s);
    if (!minimal.field)
        fail(u"the minimal program has no search field"_s);
    QHash<QString, QStringList> minimalExpected;
    for (qsizetype length = 0; length <= kQuery.size(); ++length) {
        QStringList matching;
        for (const QString& title : std::as_const(titles)) {
            if (title.contains(kQuery.left(length), Qt::CaseInsensitive))
                matching.append(title);
        }
        minimalExpected.insert(kQuery.left(length), matching);
    }
    minimal.shows = [&minimalModel, &minimalExpected](const QString& text) {
        return minimalModel.shown() == minimalExpected[text];
    };
    if (!spinUntil([&] { return launcher.shows(QString()) && minimal.shows(QString()); }, 10000))
        fail(u"the catalogue never showed"_s);
    QTest::qWait(300);

#ifdef NDEBUG
    const char* build = "optimised";
#else
    const char* build = "NOT optimised";
#endif
    std::printf("search_ui_bench: %d games, query \"%s\" typed key by key, %d rounds, %s build\n", kGameCount,
                qPrintable(kQuery), kRounds, build);
    QFile loadAverage(u"/proc/loadavg"_s);
    if (loadAverage.open(QIODevice::ReadOnly))
        std::printf("load average at start: %s\n", loadAverage.readLine().trimmed().constData());

    std::vector<std::vector<double>> launcherRounds;
    std::vector<std::vector<double>> minimalRounds;
    for (int round = 0; round < kRounds; ++round) {
        launcherRounds.push_back(typeQuery(launcher));
        minimalRounds.push_back(typeQuery(minimal));
    }

    double launcherWorst = 0;
    double minimalWorst = 0;
    for (qsizetype key = 0; key < kQuery.size(); ++key) {
        const auto keyMedian = [key](const std::vector<std::vector<double>>& rounds) {
            std::vector<double> values;
            for (const auto& timings : rounds)
                values.push_back(timings[std::size_t(key)]);
            return median(values);
        };
        const double launcherMs = keyMedian(launcherRounds);
        const double minimalMs = keyMedian(minimalRounds);
        launcherWorst = std::max(launcherWorst, launcherMs);
        minimalWorst = std::max(minimalWorst, minimalMs);
        std::printf("key %-8s rows %5lld | launcher %7.2f ms | minimal %6.2f ms\n",
                    qPrintable(u"\""_s + kQuery.left(key + 1) + u"\""_s),
                    static_cast<long long>(expected[kQuery.left(key + 1)].size()), launcherMs, minimalMs);
    }
    std::printf("BENCH search_keystroke_to_model_ms %.3f\n", launcherWorst);
    std::printf("BENCH search_ui_vs_minimal_ratio %.2f\n", launcherWorst / minimalWorst);
    launcher.root.reset();
    minimal.root.reset();
    return 0;
}

#include "search_ui_bench.moc"
