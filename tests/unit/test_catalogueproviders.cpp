#include "asynctest.h"

#include "base/exception.h"
#include "core/providers/catalogueproviders.h"
#include "core/providers/settingsproviders.h"
#include "features/home/providers/searchproviders.h"
#include "platform/inmemorysharedpreferences.h"
#include "state/state.h"

#include <QCoro/QCoroTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// What the catalogue cell answers in the tests: a list per language after a short delay, or a
// failure.
struct FakeCatalogue {
    bool fail = false;
    int fetches = 0;
};

Game game(const QString& id, const QString& title, std::optional<QString> status = std::nullopt) {
    Game::Data data;
    data.id = id;
    data.title = title;
    data.status = std::move(status);
    return Game(std::move(data));
}

QStringList titles(const QList<Game>& games) {
    QStringList list;
    for (const Game& g : games)
        list.append(g.title());
    return list;
}

state::Override fakeGames(std::shared_ptr<FakeCatalogue> catalogue) {
    return gamesProvider.overrideWith([catalogue](state::Ref ref) -> QCoro::Task<QList<Game>> {
        const QString language = ref.watch(languageCodeProvider);
        catalogue->fetches++;
        QTimer delay;
        delay.setSingleShot(true);
        delay.start(30);
        co_await delay;
        if (catalogue->fail)
            throw Exception(QStringLiteral("Falha ao carregar os jogos e sem cache disponível: offline"));
        const bool pt = language == QStringLiteral("pt");
        co_return QList<Game>{
            game(QStringLiteral("mario-kart"), pt ? QStringLiteral("Corrida") : QStringLiteral("Mario Kart")),
            game(QStringLiteral("fazenda"), QStringLiteral("Fazenda Magica")),
            game(QStringLiteral("hidden"), QStringLiteral("Hidden Mario"), QStringLiteral("secret"))};
    });
}

state::Override memoryPreferences() {
    return sharedPreferencesProvider.overrideWith(
        [](state::Ref) -> QCoro::Task<std::shared_ptr<SharedPreferences>> {
            co_return std::make_shared<InMemorySharedPreferences>();
        });
}

} // namespace

class CatalogueProvidersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secretGamesAreHiddenUnlessSecretModeIsOn() {
        auto catalogue = std::make_shared<FakeCatalogue>();
        state::Container container({fakeGames(catalogue), memoryPreferences()});
        QVERIFY(container.read(filteredGamesProvider).isLoading());
        AWAIT_TASK(container.future(gamesProvider));
        QCOMPARE(titles(container.read(filteredGamesProvider).value()),
                 (QStringList{QStringLiteral("Corrida"), QStringLiteral("Fazenda Magica")}));

        // Searching never brings a secret game back while secret mode is off.
        container.set(searchQueryProvider, QStringLiteral("hidden"));
        QVERIFY(container.read(filteredGamesProvider).value().isEmpty());

        AWAIT_TASK(container.future(sharedPreferencesProvider));
        container.notifier(secretModeProvider).toggleSecretMode();
        QCOMPARE(titles(container.read(filteredGamesProvider).value()),
                 QStringList{QStringLiteral("Hidden Mario")});
        QCOMPARE(catalogue->fetches, 1); // neither the search nor the secret mode fetched again
    }

    void searchRanksByScoreAndBlankShowsAll_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("blank") << QStringLiteral("   ")
                               << QStringList{QStringLiteral("Corrida"), QStringLiteral("Fazenda Magica")};
        QTest::newRow("letter case and blanks ignored")
            << QStringLiteral("  FAZENDA ") << QStringList{QStringLiteral("Fazenda Magica")};
        QTest::newRow("id matches too") << QStringLiteral("kart") << QStringList{QStringLiteral("Corrida")};
        QTest::newRow("nothing matches") << QStringLiteral("0123456789") << QStringList();
    }
    void searchRanksByScoreAndBlankShowsAll() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        state::Container container({fakeGames(std::make_shared<FakeCatalogue>()), memoryPreferences()});
        AWAIT_TASK(container.future(gamesProvider));
        container.set(searchQueryProvider, query);
        QCOMPARE(titles(container.read(filteredGamesProvider).value()), expected);
    }

    void refreshKeepsTheListWhileALanguageChangeShowsLoading() {
        auto catalogue = std::make_shared<FakeCatalogue>();
        state::Container container({fakeGames(catalogue), memoryPreferences()});
        AWAIT_TASK(container.future(gamesProvider));
        QVERIFY(container.read(filteredGamesProvider).hasValue());

        container.invalidate(gamesProvider);
        const auto refreshing = container.read(filteredGamesProvider);
        QVERIFY(!refreshing.isLoading());
        QCOMPARE(titles(refreshing.value()).first(), QStringLiteral("Corrida"));
        AWAIT_TASK(container.future(gamesProvider));

        container.set(languageCodeProvider, QStringLiteral("en"));
        QVERIFY(container.read(filteredGamesProvider).isLoading());
        QVERIFY(!container.read(filteredGamesProvider).hasValue());
        AWAIT_TASK(container.future(gamesProvider));
        QCOMPARE(titles(container.read(filteredGamesProvider).value()).first(), QStringLiteral("Mario Kart"));
        QCOMPARE(catalogue->fetches, 3);
    }

    // The index is made on a worker; a catalogue that arrives meanwhile wins, whatever the order
    // in which the two indexes are finished, and searching works all along.
    void theIndexAlwaysFollowsTheNewestCatalogue() {
        auto fetches = std::make_shared<int>(0);
        const auto catalogueOf = [](int fetch) {
            QList<Game> games;
            for (int i = 0; i < 3000; ++i) {
                Game::Data data;
                data.id = QStringLiteral("game-%1-%2").arg(fetch).arg(i);
                data.title = QStringLiteral("Fazenda %1").arg(i);
                data.synopsis = QStringLiteral("Uma fazenda com dragões e castelos, numero %1.").arg(i);
                games.append(Game(std::move(data)));
            }
            return games;
        };
        const auto lists = std::make_shared<QList<QList<Game>>>(QList{catalogueOf(1), catalogueOf(2)});
        state::Container container(
            {gamesProvider.overrideWith([fetches, lists](state::Ref) -> QCoro::Task<QList<Game>> {
                 co_return lists->at(std::min(qsizetype((*fetches)++), lists->size() - 1));
             }),
             memoryPreferences()});
        std::vector<std::shared_ptr<const FuzzySearch::Index>> seen;
        const state::Subscription watching = container.listen(
            searchIndexProvider,
            [&seen](const state::AsyncValue<std::shared_ptr<const FuzzySearch::Index>>& index) {
                if (index.hasValue() && index.value())
                    seen.push_back(index.value());
            },
            true);
        AWAIT_TASK(container.future(gamesProvider));
        // The index of the first catalogue is being made now; the second catalogue comes at once.
        container.invalidate(gamesProvider);
        container.set(searchQueryProvider, QStringLiteral("fazenda 12"));
        AWAIT_TASK(container.future(gamesProvider));
        QCOMPARE(container.read(filteredGamesProvider).value().first().id(), QStringLiteral("game-2-12"));
        const Game newest = lists->at(1).first();
        const auto holdsNewest = [&newest](const std::shared_ptr<const FuzzySearch::Index>& index) {
            return index && FuzzySearch::_holds(*index, newest);
        };
        QVERIFY(AsyncTest::waitUntil([&] {
            const auto& index = container.read(searchIndexProvider);
            return index.hasValue() && holdsNewest(index.value());
        }));
        // Whatever was still under way has ended by now.
        QTest::qWait(300);
        QVERIFY(holdsNewest(container.read(searchIndexProvider).value()));
        const auto firstNewest = std::find_if(seen.begin(), seen.end(), holdsNewest);
        QVERIFY(std::all_of(firstNewest, seen.end(), holdsNewest));
        QCOMPARE(container.read(filteredGamesProvider).value().first().id(), QStringLiteral("game-2-12"));
        QCOMPARE(*fetches, 2);
    }

    void catalogueErrorPassesThroughWhateverTheSecretMode() {
        auto catalogue = std::make_shared<FakeCatalogue>();
        catalogue->fail = true;
        state::Container container({fakeGames(catalogue), memoryPreferences()});
        QVERIFY(AsyncTest::waitUntil([&] { return container.read(filteredGamesProvider).hasError(); }));
        const QString expected =
            QStringLiteral("Exception: Falha ao carregar os jogos e sem cache disponível: offline");
        QCOMPARE(container.read(filteredGamesProvider).error().text, expected);
        AWAIT_TASK(container.future(sharedPreferencesProvider));
        container.notifier(secretModeProvider).toggleSecretMode();
        QCOMPARE(container.read(filteredGamesProvider).error().text, expected);
        QVERIFY(!container.read(filteredGamesProvider).error().stackTrace.isEmpty());
    }
};

QTEST_GUILESS_MAIN(CatalogueProvidersTest)
#include "test_catalogueproviders.moc"
