/*
 * Tests the providers that turn the game catalogue into the filtered list and the search index.
 * Overrides put a catalogue fake and an in-memory preference store into a state container, so the
 * provider graph runs without network or disk. A test first awaits or polls the asynchronous
 * providers, then changes the query, the language or secret mode and reads the derived list again.
 * The fetch counters tell which of these changes ran the catalogue provider anew. Data arrives
 * only through the event loop, so a value read before waiting may still be loading.
 */
#include "asynctest.h"

#include "base/exception.h"
#include "core/catalogue/catalogueproviders.h"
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

using namespace Qt::StringLiterals;

namespace {

// What the catalogue cell answers in the tests: a list per language after a short delay, or a
// failure.
struct FakeCatalogue {
    // Looked at after the delay, so the failure arrives asynchronously, as a list would.
    bool fail = false;
    // Counts the runs of the provider's body, not finished fetches, since it goes up before the
    // delay.
    int fetches = 0;
};

// Builds a game with just the fields the filter and the search need here; a status of "secret"
// makes it one that the list hides by default.
Game game(const QString& id, const QString& title, std::optional<QString> status = std::nullopt) {
    Game::Data data;
    data.id = id;
    data.title = title;
    data.status = std::move(status);
    return Game(std::move(data));
}

// Reduces the games to their titles in list order, so a comparison checks the ranking as well as
// the content.
QStringList titles(const QList<Game>& games) {
    QStringList list;
    for (const Game& g : games)
        list.append(g.title());
    return list;
}

// The catalogue is shared with the test, which can read the counter or set the failure while the
// provider holds the same object.
state::Override fakeGames(std::shared_ptr<FakeCatalogue> catalogue) {
    return gamesProvider.overrideWith([catalogue](state::Ref ref) -> QCoro::Task<QList<Game>> {
        // Watching the language ties the provider to it: a new language runs this body again and
        // counts another fetch. It is read before the wait, so one run uses one language
        // throughout.
        const QString language = ref.watch(languageCodeProvider);
        catalogue->fetches++;
        QTimer delay;
        delay.setSingleShot(true);
        delay.start(30);
        co_await delay;
        if (catalogue->fail)
            throw Exception(u"Falha ao carregar os jogos e sem cache disponível: offline"_s);
        // Only the first title depends on the language; the ids stay the same. That makes the
        // first title enough to tell which language a list was made for.
        const bool pt = language == u"pt"_s;
        co_return QList<Game>{game(u"mario-kart"_s, pt ? u"Corrida"_s : u"Mario Kart"_s),
                              game(u"fazenda"_s, u"Fazenda Magica"_s),
                              game(u"hidden"_s, u"Hidden Mario"_s, u"secret"_s)};
    });
}

// Gives each container its own empty store, so a secret mode toggled in one test cannot reach
// another.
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
    // Follows the secret game through three states: hidden in the full list, hidden from a search
    // that matches it, and shown once secret mode is on.
    void secretGamesAreHiddenUnlessSecretModeIsOn() {
        auto catalogue = std::make_shared<FakeCatalogue>();
        state::Container container({fakeGames(catalogue), memoryPreferences()});
        // This first read starts the fetch, which needs at least its 30 ms delay, so the list can
        // only be loading here.
        QVERIFY(container.read(filteredGamesProvider).isLoading());
        AWAIT_TASK(container.future(gamesProvider));
        QCOMPARE(titles(container.read(filteredGamesProvider).value()),
                 (QStringList{u"Corrida"_s, u"Fazenda Magica"_s}));

        // Searching never brings a secret game back while secret mode is off.
        container.set(searchQueryProvider, u"hidden"_s);
        QVERIFY(container.read(filteredGamesProvider).value().isEmpty());

        // The preferences load asynchronously too; waiting for them lets the toggle work on a
        // store that is already there.
        AWAIT_TASK(container.future(sharedPreferencesProvider));
        container.notifier(secretModeProvider).toggleSecretMode();
        // The query "hidden" is still set, so the other two games stay out and only the secret one
        // appears.
        QCOMPARE(titles(container.read(filteredGamesProvider).value()), QStringList{u"Hidden Mario"_s});
        QCOMPARE(catalogue->fetches, 1); // neither the search nor the secret mode fetched again
    }

    void searchRanksByScoreAndBlankShowsAll_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("blank") << u"   "_s << QStringList{u"Corrida"_s, u"Fazenda Magica"_s};
        QTest::newRow("letter case and blanks ignored")
            << u"  FAZENDA "_s << QStringList{u"Fazenda Magica"_s};
        // "kart" is in the id "mario-kart" but not in the Portuguese title "Corrida", so this row
        // passes only if ids are searched.
        QTest::newRow("id matches too") << u"kart"_s << QStringList{u"Corrida"_s};
        QTest::newRow("nothing matches") << u"0123456789"_s << QStringList();
    }
    void searchRanksByScoreAndBlankShowsAll() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        state::Container container({fakeGames(std::make_shared<FakeCatalogue>()), memoryPreferences()});
        AWAIT_TASK(container.future(gamesProvider));
        // The query is set after the catalogue has arrived, so the read below filters a finished
        // list and needs no further wait.
        container.set(searchQueryProvider, query);
        QCOMPARE(titles(container.read(filteredGamesProvider).value()), expected);
    }

    // Tells two kinds of refetch apart: an invalidated provider keeps its old list visible, while
    // a changed language must not show titles in the previous one.
    void refreshKeepsTheListWhileALanguageChangeShowsLoading() {
        auto catalogue = std::make_shared<FakeCatalogue>();
        state::Container container({fakeGames(catalogue), memoryPreferences()});
        AWAIT_TASK(container.future(gamesProvider));
        QVERIFY(container.read(filteredGamesProvider).hasValue());

        // The new fetch is still in its delay when the list is read, so the titles seen below come
        // from the previous fetch.
        container.invalidate(gamesProvider);
        const auto refreshing = container.read(filteredGamesProvider);
        QVERIFY(!refreshing.isLoading());
        QCOMPARE(titles(refreshing.value()).first(), u"Corrida"_s);
        AWAIT_TASK(container.future(gamesProvider));

        container.set(languageCodeProvider, u"en"_s);
        QVERIFY(container.read(filteredGamesProvider).isLoading());
        QVERIFY(!container.read(filteredGamesProvider).hasValue());
        AWAIT_TASK(container.future(gamesProvider));
        QCOMPARE(titles(container.read(filteredGamesProvider).value()).first(), u"Mario Kart"_s);
        // One fetch for the first load, one for the invalidation and one for the language change.
        QCOMPARE(catalogue->fetches, 3);
    }

    // The index is made on a worker; a catalogue that arrives meanwhile wins, whatever the order
    // in which the two indexes are finished, and searching works all along.
    void theIndexAlwaysFollowsTheNewestCatalogue() {
        auto fetches = std::make_shared<int>(0);
        // The fetch number goes only into the id, so both catalogues have equal titles and
        // synopses, and an id such as "game-2-12" tells which of them a result came from. The 3000
        // entries give the worker real work to do.
        const auto catalogueOf = [](int fetch) {
            QList<Game> games;
            for (int i = 0; i < 3000; ++i) {
                Game::Data data;
                data.id = u"game-%1-%2"_s.arg(fetch).arg(i);
                data.title = u"Fazenda %1"_s.arg(i);
                data.synopsis = u"Uma fazenda com dragões e castelos, numero %1."_s.arg(i);
                games.append(Game(std::move(data)));
            }
            return games;
        };
        // Both lists are built beforehand, so the second catalogue can follow the first without a
        // pause for making it.
        const auto lists = std::make_shared<QList<QList<Game>>>(QList{catalogueOf(1), catalogueOf(2)});
        state::Container container(
            {gamesProvider.overrideWith([fetches, lists](state::Ref) -> QCoro::Task<QList<Game>> {
                 // The first run takes list 0 and the second list 1; the minimum keeps any further
                 // run on the last list instead of reading past the end.
                 co_return lists->at(std::min(qsizetype((*fetches)++), lists->size() - 1));
             }),
             memoryPreferences()});
        // Collects the indexes in the order they were published; holding the shared pointers keeps
        // replaced ones alive for the check at the end.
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
        container.set(searchQueryProvider, u"fazenda 12"_s);
        AWAIT_TASK(container.future(gamesProvider));
        // Game 12 of the second catalogue is titled "Fazenda 12", an exact match. The result must
        // be right even though the index for this catalogue may not be finished.
        QCOMPARE(container.read(filteredGamesProvider).value().first().id(), u"game-2-12"_s);
        // Its id is "game-2-0", which the first catalogue lacks, so an index holding this game was
        // made from the second one.
        const Game newest = lists->at(1).first();
        const auto holdsNewest = [&newest](const std::shared_ptr<const FuzzySearch::Index>& index) {
            return index && FuzzySearch::holds(*index, newest);
        };
        QVERIFY(AsyncTest::waitUntil([&] {
            const auto& index = container.read(searchIndexProvider);
            return index.hasValue() && holdsNewest(index.value());
        }));
        // Whatever was still under way has ended by now.
        QTest::qWait(300);
        QVERIFY(holdsNewest(container.read(searchIndexProvider).value()));
        // Older indexes may come before the first new one, but from there on each published index
        // must hold the new catalogue; a late first index would break this.
        const auto firstNewest = std::find_if(seen.begin(), seen.end(), holdsNewest);
        QVERIFY(std::all_of(firstNewest, seen.end(), holdsNewest));
        QCOMPARE(container.read(filteredGamesProvider).value().first().id(), u"game-2-12"_s);
        // Searching and indexing work on the list already fetched; only the first load and the
        // invalidation ran the provider.
        QCOMPARE(*fetches, 2);
    }

    void catalogueErrorPassesThroughWhateverTheSecretMode() {
        auto catalogue = std::make_shared<FakeCatalogue>();
        // Set before the container exists, so the very first fetch fails.
        catalogue->fail = true;
        state::Container container({fakeGames(catalogue), memoryPreferences()});
        // Each poll reads the provider anew; the error appears only after the delay, when the
        // provider's body throws.
        QVERIFY(AsyncTest::waitUntil([&] { return container.read(filteredGamesProvider).hasError(); }));
        const QString expected = u"Exception: Falha ao carregar os jogos e sem cache disponível: offline"_s;
        QCOMPARE(container.read(filteredGamesProvider).error().text, expected);
        AWAIT_TASK(container.future(sharedPreferencesProvider));
        container.notifier(secretModeProvider).toggleSecretMode();
        // Toggling secret mode makes the list be derived again, and the error must come through
        // unchanged instead of turning into an empty list.
        QCOMPARE(container.read(filteredGamesProvider).error().text, expected);
        QVERIFY(!container.read(filteredGamesProvider).error().stackTrace.isEmpty());
    }
};

QTEST_GUILESS_MAIN(CatalogueProvidersTest)
#include "test_catalogueproviders.moc"
