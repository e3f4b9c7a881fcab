// The synopsis and metadata sections of the detail pane without a window: the synopsis's Markdown
// as rich text (and what outside input may never do there), the metadata rows a game and its
// playtime give, release dates in both languages, and the link buttons.

#include "base/debugconsole.h"
#include "core/catalogue/game.h"
#include "features/home/detail/metadatasectionstate.h"
#include "features/home/detail/synopsisrichtext.h"
#include "l10n/applocalizations.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const AppLocalizations& en() {
    return lookupAppLocalizations(u"en"_s);
}
const AppLocalizations& pt() {
    return lookupAppLocalizations(u"pt"_s);
}

// Joins each figure to one "label: value" string, so that a single comparison of lists checks the
// labels, the values, their order and their number together.
QStringList rowsOf(const QList<MetadataSectionState::Figure>& figures) {
    QStringList rows;
    for (const MetadataSectionState::Figure& figure : figures)
        rows.append(figure.label + u": "_s + figure.value);
    return rows;
}

} // namespace

// Qt Test runs each private slot as a test. A slot that has a partner ending in _data runs once
// for each row the partner adds, and QFETCH reads the columns of the current row by name.
class DetailSectionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives Markdown, fragments that must all occur in the rich text, and fragments that
    // must not. Fragments are searched as plain substrings, so a row fixes the markup it names and
    // leaves the rest of the output free. An empty list checks nothing.
    void synopsisMarkup_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("paragraph") << u"Plain words."_s
                                   << QStringList{u"<p style=\"line-height:150%; margin-top:0px; "
                                                  "margin-bottom:0px;\">Plain words.</p>"_s}
                                   << QStringList();
        QTest::newRow("strong and emphasis")
            << u"**bold** and *soft*"_s
            << QStringList{u"<b>bold</b>"_s, u"<i style=\"color:#B3FFFFFF;\">soft</i>"_s} << QStringList();
        // The first three levels are told apart by font size alone, 24, 20 and 18 pixels. The
        // absent "<h1" means that a heading comes out as styled text and not as a heading element.
        QTest::newRow("headings") << u"# One\n## Two\n### Three\n#### Four"_s
                                  << QStringList{u"font-size:24px"_s, u"font-size:20px"_s,
                                                 u"font-size:18px"_s}
                                  << QStringList{u"<h1"_s};
        // Only the ampersand changes, to &amp;, as an HTML attribute needs. The percent-encoded
        // %C3%A9 has to come through as it is: decoding it and encoding it again could give an
        // address other than the one written.
        QTest::newRow("link kept as written")
            << u"[site](https://a.example/?q=1&x=%C3%A9)"_s
            << QStringList{u"<a href=\"https://a.example/?q=1&amp;x=%C3%A9\" style=\"color:#2196F3;\">site</a>"_s}
            << QStringList();
        // The fragment runs past the closing quote, so it also proves that the address ends at
        // "page" and does not swallow the word after the blank.
        QTest::newRow("autolink") << u"See https://a.example/page now"_s
                                  << QStringList{u"<a href=\"https://a.example/page\" "_s} << QStringList();
        QTest::newRow("strikethrough") << u"~~gone~~"_s << QStringList{u"<s>gone</s>"_s} << QStringList();
        // The boxes are the characters U+2611 and U+2610 in front of the text. Each item must end
        // its own paragraph, and no list element may be left around it.
        QTest::newRow("task list") << u"- [x] done\n- [ ] to do"_s
                                   << QStringList{u"\u2611 done</p>"_s, u"\u2610 to do</p>"_s}
                                   << QStringList{u"<ul"_s, u"<li>"_s};
        QTest::newRow("table") << u"| a | b |\n|---|---|\n| 1 | 2 |"_s
                               << QStringList{u"<th>a</th>"_s, u"<td>2</td>"_s} << QStringList();
        QTest::newRow("inline code") << u"Run `make`"_s
                                     << QStringList{u"color:#BDBDBD; background-color:#424242;"_s, u"make"_s}
                                     << QStringList();
        // The text of a code block is escaped as well: the "<" of the source must become &lt;, or
        // the rich text would take what follows it for a tag.
        QTest::newRow("code block") << u"```\nint x = 1 < 2;\n```"_s
                                    << QStringList{u"bgcolor=\"#303030\""_s, u"int x = 1 &lt; 2;"_s}
                                    << QStringList();
        // The quote is drawn with table cells: a cell 4 wide in one colour forms the bar at the
        // left, and a cell in a second colour holds the text. This is why nested quotes become
        // nested tables, which the hostile cases further down count.
        QTest::newRow("block quote") << u"> said"_s
                                     << QStringList{u"bgcolor=\"#626262\"><tr><td width=\"4\"></td>"_s,
                                                    u"bgcolor=\"#353535\""_s, u"said"_s}
                                     << QStringList();
        // The blank line before the dashes matters, since Markdown reads "a" directly followed by
        // "---" as a heading. The rule itself is a table cell with a paragraph of fixed 1 pixel
        // line height, not an <hr> element.
        QTest::newRow("rule") << u"a\n\n---\n\nb"_s
                              << QStringList{u"<td bgcolor=\"#1AFFFFFF\"><p style=\"font-size:1px; "
                                             "-qt-line-height-type:fixed; line-height:1px;"_s}
                              << QStringList{u"<hr"_s};
        // Both HTML rows expect the tags to be shown as escaped text. They are neither passed
        // through nor dropped, so the reader sees what the synopsis holds.
        QTest::newRow("raw HTML block is text")
            << u"<script>alert(1)</script>"_s << QStringList{u"&lt;script&gt;alert(1)&lt;/script&gt;"_s}
            << QStringList{u"<script"_s};
        QTest::newRow("raw inline HTML is text")
            << u"a <img src=x onerror=y> b"_s << QStringList{u"&lt;img src=x onerror=y&gt;"_s}
            << QStringList{u"<img"_s};
        // The alternative text stands in for the picture. The address must be gone from the output
        // too, because an <img> element would make the view try to load it.
        QTest::newRow("image is never fetched")
            << u"![the cover](http://tracker.example/pixel.png)"_s << QStringList{u"the cover"_s}
            << QStringList{u"<img"_s, u"pixel.png"_s};
        // A raw quote in the target would end the href attribute and turn the rest into an
        // attribute of its own. Only the absence is checked, so the row holds whether the quote is
        // encoded or the link is left as text.
        QTest::newRow("quotes in a link target") << u"[x](https://a.example/\"onmouseover=\"y)"_s
                                                 << QStringList() << QStringList{u"\"onmouseover"_s};
    }
    // A failure prints the fragment together with the whole rich text, as the fragment alone would
    // not show how the output differs.
    void synopsisMarkup() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QString html = SynopsisRichText::fromMarkdown(markdown);
        for (const QString& part : present)
            QVERIFY2(html.contains(part), qPrintable(part + u"\nin: "_s + html));
        for (const QString& part : absent)
            QVERIFY2(!html.contains(part), qPrintable(part + u"\nin: "_s + html));
    }

    void deeplyNestedSynopsisIsRendered() {
        // Outside input: nesting must not exhaust the stack.
        const QString markdown = QString(20000, u'>') + u" deep"_s;
        QVERIFY(SynopsisRichText::fromMarkdown(markdown).contains(u"deep"_s));
    }

    // Shapes that make rich text take minutes to lay out are bounded before it is made: boxes of
    // quotes (and the tables inside them) only so deep, only so many characters, no unbroken run of
    // characters longer than a line can take.
    void aHostileSynopsisIsBoundedBeforeItIsLaidOut_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");
        // Every line of the table repeats the twelve quote marks, because header, delimiter and
        // body row must all belong to the innermost quote to make one table there. The text looked
        // for comes from the last cell.
        const QString deepTable = QString(12, u'>') + u" | a | b |\n"_s + QString(12, u'>') +
                                  u" |---|---|\n"_s + QString(12, u'>') + u" | `x` | y |\n"_s;
        QTest::newRow("quotes nested 12 deep") << QString(12, u'>') + u" deep words"_s << u"deep words"_s;
        QTest::newRow("quotes nested 25,000 deep") << QString(25'000, u'>') + u" deeper"_s << u"deeper"_s;
        QTest::newRow("a table in quotes nested 12 deep") << deepTable << u"y"_s;
        // The fence is never closed. Markdown ends such a block together with the quote around it,
        // so the code must still be shown.
        QTest::newRow("a code block in quotes nested 12 deep")
            << QString(12, u'>') + u" ```\n"_s + QString(12, u'>') + u" code\n"_s << u"code"_s;
        // Each of the 200,000 units is replaced by the five units of "word ", which makes
        // 1,000,000 units with a blank after every word. This row tests the length limit, while
        // the next one has no blank at all and tests the breaking of runs too.
        QTest::newRow("one line of words of 1 MB")
            << QString(200'000, u'x').replace(u"x"_s, u"word "_s) << u"word word"_s;
        QTest::newRow("one unbroken line of 1 MB") << QString(1'000'000, u'x') << u"xxxx"_s;
    }
    // Checks four things on the finished rich text: the text is still shown, tables are balanced
    // and not too deep, the whole stays short, and no run is too long to break. The limits come
    // from the constants of SynopsisRichText, so the test follows a change of their values.
    void aHostileSynopsisIsBoundedBeforeItIsLaidOut() {
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        const QString html = SynopsisRichText::fromMarkdown(markdown);
        // Only the first 2000 characters go into the message, since output that breaks the limits
        // could be very long.
        QVERIFY2(html.contains(shown), qPrintable(html.left(2000)));
        // Tables open at once, at most.
        int depth = 0;
        int deepest = 0;
        // The group captures "/" for a closing tag and nothing for an opening one, which gives the
        // step of -1 or +1 below. For two nested tables the depth runs 1, 2, 1, 0 and the deepest
        // value is 2.
        static const QRegularExpression tags(u"<(/?)table"_s);
        for (auto match = tags.globalMatch(html); match.hasNext();) {
            depth += match.next().captured(1).isEmpty() ? 1 : -1;
            deepest = std::max(deepest, depth);
        }
        // The depth must return to 0: where the text is cut off or the nesting is limited, each
        // table opened before must still be closed.
        QCOMPARE(depth, 0);
        QVERIFY2(deepest <= SynopsisRichText::maxTableDepth, qPrintable(QString::number(deepest)));
        // What is drawn: the first characters only, in runs that may break.
        QVERIFY2(html.size() < 3 * SynopsisRichText::maxLength, qPrintable(QString::number(html.size())));
        // Matches a run of maxUnbrokenRun + 60 characters without a place to break. The zero-width
        // space U+200B is listed by itself because \s does not include it, and a line may break
        // there. The angle brackets end a run so that a tag and the text beside it are not counted
        // as one.
        static const QRegularExpression unbroken(
            u"[^\\s<>\u200B]{%1}"_s.arg(SynopsisRichText::maxUnbrokenRun + 60));
        QVERIFY2(!unbroken.match(html).hasMatch(), qPrintable(unbroken.match(html).captured()));
    }

    void releaseDates_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("expected");
        // The time is noon, so the day stays 1 March even if the formatting should shift the time
        // by a few hours.
        const QDateTime march(QDate(2024, 3, 1), QTime(12, 0));
        QTest::newRow("English") << u"en"_s << march << u"01 Mar 2024"_s;
        QTest::newRow("Portuguese") << u"pt"_s << march << u"01 de mar. de 2024"_s;
        // A default-constructed QDateTime is invalid and stands for a game without a release date;
        // the test turns it into an empty optional.
        QTest::newRow("none in English") << u"en"_s << QDateTime() << u"To be announced"_s;
        QTest::newRow("none in Portuguese") << u"pt"_s << QDateTime() << u"A ser anunciado"_s;
    }
    void releaseDates() {
        QFETCH(QString, language);
        QFETCH(QDateTime, date);
        QFETCH(QString, expected);
        const std::optional<QDateTime> value = date.isValid() ? std::optional(date) : std::nullopt;
        QCOMPARE(MetadataSectionState::formatDate(lookupAppLocalizations(language), value), expected);
    }

    // Each row lists the expected figures in display order. The record always holds 3660 seconds,
    // whatever the row says, and an empty estimate or development time means that the game has
    // none.
    void figures_data() {
        QTest::addColumn<qint64>("sessions");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("runningSeconds");
        QTest::addColumn<QString>("estimate");
        QTest::addColumn<QString>("development");
        QTest::addColumn<QStringList>("rows");
        // 3660 seconds are 1h 1m. The game also has an estimate of 10 h, which must not appear
        // once there are sessions of the player's own.
        QTest::newRow("own figures, not the estimate")
            << qint64(3) << false << 0 << u"10 h"_s << QString()
            << QStringList{u"Total Playtime: 1h 1m"_s, u"Sessions: 3"_s, u"Last Played: Yesterday"_s};
        // 3660 recorded and 120 running seconds make 3780, shown as 1h 3m. The running session
        // adds to the time only: the number of sessions stays 3.
        QTest::newRow("the running session counts into the total")
            << qint64(3) << true << 120 << QString() << u"2 years"_s
            << QStringList{u"Total Playtime: 1h 3m"_s, u"Sessions: 3"_s, u"Last Played: Yesterday"_s,
                           u"Development Time: 2 years"_s};
        // The record still holds 3660 seconds here but no session and no last date, so recorded
        // seconds alone do not bring up the total; the estimate takes its place.
        QTest::newRow("no session: the estimate") << qint64(0) << false << 0 << u"10 h"_s << QString()
                                                  << QStringList{u"Playtime (Estimated): 10 h"_s};
        QTest::newRow("no session, no estimate")
            << qint64(0) << false << 0 << QString() << QString() << QStringList();
    }
    void figures() {
        QFETCH(qint64, sessions);
        QFETCH(bool, running);
        QFETCH(int, runningSeconds);
        QFETCH(QString, estimate);
        QFETCH(QString, development);
        QFETCH(QStringList, rows);
        // The present is a fixed value handed to figuresFor, so "Yesterday" does not depend on the
        // day the test runs: the last session is set to 1 March at 10:00, one day before.
        const QDateTime now(QDate(2024, 3, 2), QTime(10, 0));
        const Game game(
            Game::Data{.id = u"neon"_s,
                       .playtime = estimate.isEmpty() ? std::nullopt : std::optional(estimate),
                       .developmentTime = development.isEmpty() ? std::nullopt : std::optional(development)});
        GamePlaytimeState playtime;
        playtime.record =
            PlaytimeRecord(3660, sessions, sessions > 0 ? std::optional(now.addDays(-1)) : std::nullopt);
        playtime.isRunning = running;
        // The seconds are set only while the game runs; otherwise the state carries no value at
        // all, which is different from a running session of 0 seconds.
        playtime.activeSessionSeconds = running ? std::optional<qint64>(runningSeconds) : std::nullopt;
        QCOMPARE(rowsOf(MetadataSectionState::figuresFor(game, playtime, en(), now)), rows);
    }

    // The last session lies three days before the fixed present, 2 March against 5 March. The game
    // has no development time, so the row about the last session is the final one and last() finds
    // it.
    void lastPlayedInPortuguese() {
        const QDateTime now(QDate(2024, 3, 5), QTime(10, 0));
        const Game game(Game::Data{.id = u"neon"_s});
        GamePlaytimeState playtime;
        playtime.record = PlaytimeRecord(60, 1, now.addDays(-3));
        QCOMPARE(rowsOf(MetadataSectionState::figuresFor(game, playtime, pt(), now)).last(),
                 u"Jogado por Último: Há 3 dias"_s);
    }

    void linkButtons_data() {
        QTest::addColumn<QString>("steamId");
        QTest::addColumn<QString>("appStore");
        QTest::addColumn<QString>("googlePlay");
        QTest::addColumn<QString>("trailer");
        QTest::addColumn<QStringList>("buttons");
        // A null QString means that the game lacks the value, while the empty but non-null strings
        // of the next row mean a value that is present and empty. Both must give no button.
        QTest::newRow("none") << QString() << QString() << QString() << QString() << QStringList();
        QTest::newRow("empty values show nothing") << u""_s << u""_s << u""_s << u""_s << QStringList();
        // The expected order is Steam, App Store, Google Play, trailer, whatever the order of the
        // fields in Game::Data. Each string joins kind, label, colour, target and source with "|",
        // so a mix-up between two of them shows as well.
        QTest::newRow("all, in order")
            << u"480"_s << u"https://apps.apple.example/neon"_s << u"https://play.example/neon"_s
            << u"https://video.example/neon"_s
            << QStringList{
                   u"steam|View on Steam|#1B2838|https://store.steam.example/app/480/|steam_button"_s,
                   u"app_store|View on App Store|#000000|https://apps.apple.example/neon|app_store_button"_s,
                   u"google_play|View on Google Play|#01875F|https://play.example/neon|google_play_button"_s,
                   u"trailer|Watch Trailer|#B71C1C|https://video.example/neon|trailer_button"_s};
        // The slashes, the question mark and the hash sign must be percent-encoded, while the dots
        // stay. The id then cannot add path segments or start a query or a fragment, and the final
        // slash still follows it.
        QTest::newRow("an id is one path segment")
            << u"../../x?y#z"_s << QString() << QString() << QString()
            << QStringList{
                   u"steam|View on Steam|#1B2838|https://store.steam.example/app/..%2F..%2Fx%3Fy%23z/|steam_button"_s};
    }
    void linkButtons() {
        QFETCH(QString, steamId);
        QFETCH(QString, appStore);
        QFETCH(QString, googlePlay);
        QFETCH(QString, trailer);
        QFETCH(QStringList, buttons);
        // Tests for null and not for empty, so that an empty string reaches buttonsFor as a
        // present value. With isEmpty the row for empty values would only repeat the row without
        // values.
        const auto optional = [](const QString& text) {
            return text.isNull() ? std::nullopt : std::optional<QString>(text);
        };
        const Game game(Game::Data{.id = u"neon"_s,
                                   .steamId = optional(steamId),
                                   .trailerUrl = optional(trailer),
                                   .appStoreUrl = optional(appStore),
                                   .googlePlayUrl = optional(googlePlay)});
        QStringList seen;
        // The base address of the store is passed in, and the button adds "app/", the encoded id
        // and a slash to it.
        for (const auto& button :
             MetadataSectionState::buttonsFor(game, en(), QUrl(u"https://store.steam.example/"_s)))
            seen.append(
                QStringList{button.kind, button.label, button.color, button.target, button.source}.join(
                    u'|'));
        QCOMPARE(seen, buttons);
    }
};

// Runs the tests with a QCoreApplication, without any GUI. The moc file has to be included after
// the class because its Q_OBJECT stands in a source file and not in a header.
QTEST_GUILESS_MAIN(DetailSectionsTest)
#include "test_detailsections.moc"
