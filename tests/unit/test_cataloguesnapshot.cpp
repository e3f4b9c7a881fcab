// The binary snapshot of the built games: a round trip gives the same records, field by field,
// for the demo catalogue and a generated one of 10,000 games; a snapshot of another format
// version, of another catalogue or language, cut short or damaged is refused.

#include "core/catalogue/apiservice.h"
#include "core/catalogue/cataloguesnapshot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Every field of a record, in one text, so that two lists compare field by field.
QString describe(const Game& game) {
    // The tags become one part, joined by a bar, so their order counts too.
    QStringList parts{game.id(), game.title(), game.synopsis(), game.tags().join(u'|')};
    // A present value is put in angle brackets, so an empty text gives "<>" and stays distinct
    // from an absent one, "(none)". A snapshot that mixed up the two would be noticed.
    const auto optional = [&parts](const std::optional<QString>& value) {
        parts.append(value ? u"<"_s + *value + u'>' : u"(none)"_s);
    };
    // The loop takes the addresses of the record's own members, so nothing is copied; the pointers
    // hold as long as the game does. A new optional text field must be added here, or the
    // comparison won't cover it.
    for (const std::optional<QString>* field :
         {&game.engine(), &game.executablePath(), &game.downloadUrl(), &game.playtime(),
          &game.developmentTime(), &game.cover(), &game.steamId(), &game.status(), &game.type(),
          &game.webUrl(), &game.trailerUrl(), &game.appStoreUrl(), &game.googlePlayUrl(),
          &game.windowsStoreUrl(), &game.windowsStorePackage(), &game.coverType(), &game.coverPoster()})
        optional(*field);
    // The offset from UTC, in seconds, is added to the date, so the same instant brought back with
    // another offset counts as a difference.
    parts.append(game.releaseDate() ? game.releaseDate()->toString(Qt::ISODateWithMs) +
                                          QString::number(game.releaseDate()->offsetFromUtc())
                                    : u"(undated)"_s);
    parts.append(game.priority() ? QString::number(*game.priority()) : u"(no priority)"_s);
    // Media items are added in their order, five plain texts each and then the poster, which may
    // be absent.
    for (const MediaItem& item : game.media()) {
        parts += {item.id(), item.type(), item.url(), item.thumbnailUrl(), item.fullUrl()};
        optional(item.poster());
    }
    return parts.join(u'\n');
}

// One text per game keeps the positions apart, so a failed comparison points to the game that
// differs.
QStringList describe(const QList<Game>& games) {
    QStringList all;
    for (const Game& game : games)
        all.append(describe(game));
    return all;
}

// Has the demo script write its catalogue below the folder and returns the JSON text. It needs
// python3 on the search path. A failing script ends the whole test program; a file that can't be
// opened gives an empty text, which the caller's size check then catches.
QByteArray demoCatalogue(const QString& folder) {
    QProcess writer;
    // Standard error is merged in, so the fatal message below includes what the script complained
    // about.
    writer.setProcessChannelMode(QProcess::MergedChannels);
    writer.start(u"python3"_s, {QStringLiteral(PAVLORA_SOURCE_DIR) + u"/demo/catalogue.py"_s, u"write"_s,
                                u"--out"_s, folder, u"--base-url"_s, u"http://127.0.0.1:1"_s});
    // The wait also returns false when the script could not be started or takes longer than 60
    // seconds.
    if (!writer.waitForFinished(60000) || writer.exitCode() != 0)
        qFatal("the demo catalogue could not be written: %s", writer.readAll().constData());
    QFile file(folder + u"/content/data/projects.json"_s);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Entries with and without each optional member, dates with zones, videos with posters.
QByteArray generatedCatalogue(int count) {
    QByteArray text = "{\"projects\":[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        // The entry's number goes into the slug, the addresses and the titles, so records that
        // were swapped or shifted can't compare equal.
        const QByteArray n = QByteArray::number(i);
        text += "{\"slug\":\"g" + n + "\",\"type\":\"" + (i % 7 == 0 ? "app" : "game") + "\"";
        // Every third entry has no priority; the others range from -5 to 5, so negative numbers
        // and zero are covered. Entry 1, for example, gets -4.
        if (i % 3)
            text += ",\"priority\":" + QByteArray::number(i % 11 - 5);
        // Every fourth entry is undated. The remainders keep years in 2010 to 2024, months in 01
        // to 09 and days in 10 to 19, so each date is valid: entry 5 gets 2015-06-15T10:00:00Z.
        // Even entries use the zone -03:00.
        if (i % 4)
            text += ",\"releaseDate\":\"20" + QByteArray::number(10 + i % 15) + "-0" +
                    QByteArray::number(1 + i % 9) + "-1" + QByteArray::number(i % 10) +
                    (i % 2 ? "T10:00:00Z\"" : "T08:30:00-03:00\"");
        if (i % 13 == 0)
            text += ",\"status\":\"secret\"";
        // Each branch closes the quote of the address itself; every fifth cover is a video and
        // brings a poster as another member.
        text += ",\"cover\":\"https://cdn.example/c/" + n +
                (i % 5 ? ".jpg\"" : ".mp4\",\"coverPoster\":\"p.jpg\"");
        text += ",\"media\":[{\"src\":\"https://cdn.example/m/" + n +
                ".jpg\",\"type\":\"image\"},{\"src\":\"https://cdn.example/m/" + n +
                ".webm\",\"type\":\"video\",\"poster\":\"https://cdn.example/p/" + n + ".jpg\"}]";
        text += ",\"tags\":[\"Ação\",\"t" + QByteArray::number(i % 17) + "\"]";
        // The Portuguese translation leaves out the synopsis, so the two languages don't fill the
        // same fields. The three braces at the end close "pt", the translations and the entry.
        text += ",\"translations\":{\"en\":{\"title\":\"Game " + n + "\",\"synopsis\":\"About game " + n +
                "\"},\"pt\":{\"title\":\"Jogo " + n + " à noite\"}}}";
    }
    return text + "]}";
}

} // namespace

class CatalogueSnapshotTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The demo rows cover realistic entries in both languages; the generated row covers size and
    // the mix of absent members.
    void aRoundTripGivesTheSameRecords_data() {
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QString>("language");
        QTest::newRow("demo, en") << u"demo"_s << u"en"_s;
        QTest::newRow("demo, pt") << u"demo"_s << u"pt"_s;
        QTest::newRow("10,000 games, pt") << u"generated"_s << u"pt"_s;
    }
    void aRoundTripGivesTheSameRecords() {
        QFETCH(QString, catalogue);
        QFETCH(QString, language);
        QTemporaryDir folder;
        const QByteArray text =
            catalogue == u"demo" ? demoCatalogue(folder.path()) : generatedCatalogue(10000);
        const QList<Game> games = ApiService::processResponse(text, language);
        // Guards against an empty success: if the text gave no games, two empty lists would
        // compare equal below.
        QVERIFY(games.size() > (catalogue == u"demo" ? 5 : 9000));
        // The source names what the snapshot was made from: a tag, the length of the text in bytes
        // and the language. Reading must ask with the same three values.
        const CatalogueSnapshot::Source source{u"\"tag\""_s, text.size(), language};
        const CatalogueSnapshot snapshot(folder.filePath(u"snapshot"_s));
        QVERIFY(snapshot.write(source, games));
        const std::optional<QList<Game>> read = snapshot.read(source);
        // A refused snapshot comes back as an empty optional, so this check must come before the
        // value is used.
        QVERIFY(read);
        QCOMPARE(describe(*read), describe(games));
    }

    void anotherOrDamagedSnapshotIsRefused_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("another format version") << u"version"_s;
        QTest::newRow("cut short") << u"cut"_s;
        QTest::newRow("one byte changed") << u"flip"_s;
        QTest::newRow("random bytes") << u"random"_s;
        QTest::newRow("empty") << u"empty"_s;
        QTest::newRow("made for another tag") << u"tag"_s;
        QTest::newRow("made for a catalogue of another length") << u"length"_s;
        QTest::newRow("made for another language") << u"language"_s;
    }
    // Each row changes exactly one thing, either the encoded bytes or the source that is asked
    // for, and expects a refusal. It works on bytes in memory, without a file.
    void anotherOrDamagedSnapshotIsRefused() {
        QFETCH(QString, change);
        const QByteArray text = generatedCatalogue(50);
        const QList<Game> games = ApiService::processResponse(text, u"en"_s);
        const CatalogueSnapshot::Source source{u"\"v1\""_s, text.size(), u"en"_s};
        QByteArray bytes = CatalogueSnapshot::encode(source, games);
        // The untouched bytes must decode first; otherwise the refusal at the end could have a
        // cause other than the change.
        QVERIFY(CatalogueSnapshot::decode(bytes, source));
        CatalogueSnapshot::Source asked = source;
        // The version row flips the lowest bit of the byte right after the 17-byte opening text,
        // at index 17, and leaves that text intact. The row for one changed byte flips a single
        // bit in the middle instead.
        if (change == u"version")
            bytes[qsizetype(QByteArrayView("pavlora-snapshot\n").size())] ^= 1;
        else if (change == u"cut")
            bytes.chop(3);
        else if (change == u"flip")
            bytes[bytes.size() / 2] ^= 0x20;
        else if (change == u"random")
            bytes =
                QByteArray(bytes.size(), '\0').replace('\0', char(QRandomGenerator::global()->generate()));
        else if (change == u"empty")
            bytes.clear();
        else if (change == u"tag")
            asked.tag = u"\"v2\""_s;
        else if (change == u"length")
            asked.textLength += 1;
        else
            asked.languageCode = u"pt"_s;
        // In the tag, length and language rows the bytes are intact, so the refusal there has to
        // come from comparing the stored source with the one asked for.
        QVERIFY(!CatalogueSnapshot::decode(bytes, asked));
    }
};

QTEST_GUILESS_MAIN(CatalogueSnapshotTest)
#include "test_cataloguesnapshot.moc"
