// Parts of a game's archive fetched with Range requests, asked of the entry fetcher itself: which
// spans of the archive hold the wanted entries, and the central directory read from a scripted
// server that answers ranges properly, or ignores them, changes the archive, names another range,
// sends more than was asked, or stops sending.

#include "asynctest.h"
#include "scriptedhttpserver.h"
#include "ziptestarchive.h"

#include "core/installation/entryfetcher.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

ZipCentralDirectory::Entry entryAt(const QString& name, qint64 offset) {
    ZipCentralDirectory::Entry entry;
    entry.name = name;
    entry.localHeaderOffset = offset;
    return entry;
}

// "first-last:name,name" per span, in order.
QStringList describe(const QList<EntryFetcher::Span>& spans) {
    QStringList described;
    for (const EntryFetcher::Span& span : spans) {
        QStringList names;
        for (const ZipCentralDirectory::Entry& entry : span.entries)
            names.append(entry.name);
        described.append(u"%1-%2:%3"_s.arg(span.first).arg(span.last).arg(names.join(u',')));
    }
    return described;
}

// The part of `body` a Range header asks for ("bytes=a-b" or "bytes=-n"); none for anything else.
std::optional<std::pair<qint64, qint64>> rangeOf(const QByteArray& header, qint64 size) {
    static const QRegularExpression pattern(u"^bytes=(\\d*)-(\\d*)$"_s);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header));
    if (!match.hasMatch())
        return std::nullopt;
    if (match.captured(1).isEmpty()) {
        const qint64 last = std::min(match.captured(2).toLongLong(), size);
        return std::pair(size - last, size - 1);
    }
    return std::pair(match.captured(1).toLongLong(), std::min(match.captured(2).toLongLong(), size - 1));
}

const QByteArray strongTag = "\"v1-tag\"";

} // namespace

class EntryFetcherTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void spansHoldTheWantedEntries_data() {
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("spans");

        // Entries a, b, c and x close together, d one coalescing gap after x; the directory at
        // 500000.
        const qint64 gap = EntryFetcher::coalesceGap;
        const QString dSpan = u"%1-499999:d"_s.arg(300 + gap);
        QTest::newRow("one entry, up to the next one") << QStringList{u"b"_s} << QStringList{u"100-199:b"_s};
        QTest::newRow("the last entry, up to the directory") << QStringList{u"d"_s} << QStringList{dSpan};
        QTest::newRow("neighbours join") << QStringList{u"a"_s, u"b"_s} << QStringList{u"0-199:a,b"_s};
        // The unwanted entry between them is fetched too, since the gap is small.
        QTest::newRow("a small gap joins") << QStringList{u"a"_s, u"c"_s} << QStringList{u"0-299:a,c"_s};
        QTest::newRow("a gap of the limit does not")
            << QStringList{u"c"_s, u"d"_s} << QStringList{u"200-299:c"_s, dSpan};
        QTest::newRow("the wanted order does not matter")
            << QStringList{u"d"_s, u"a"_s} << QStringList{u"0-99:a"_s, dSpan};
        QTest::newRow("names not in the directory") << QStringList{u"zz"_s} << QStringList();
        QTest::newRow("nothing wanted") << QStringList() << QStringList();
    }

    void spansHoldTheWantedEntries() {
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, spans);
        EntryFetcher::Directory directory;
        // Listed out of their order in the archive, as a directory may list them.
        directory.entries = {entryAt(u"c"_s, 200), entryAt(u"a"_s, 0),
                             entryAt(u"d"_s, 300 + EntryFetcher::coalesceGap), entryAt(u"x"_s, 300),
                             entryAt(u"b"_s, 100)};
        QCOMPARE(describe(EntryFetcher::spansFor(directory, wanted, 500'000)), spans);
    }

    void readsTheDirectoryOrRefuses_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("expectedTag"); // what the caller knows the archive by; "" for nothing
        QTest::addColumn<QString>("outcome");     // "entries", "noRanges", "changed" or a failure's words

        QTest::newRow("answers ranges") << u"ranges"_s << QString() << u"entries"_s;
        QTest::newRow("answers ranges, same tag") << u"ranges"_s << u"v1-tag"_s << u"entries"_s;
        QTest::newRow("ignores Range") << u"whole"_s << QString() << u"noRanges"_s;
        QTest::newRow("another archive now") << u"ranges"_s << u"v0-tag"_s << u"changed"_s;
        QTest::newRow("weak tag") << u"weak tag"_s << QString() << u"noRanges"_s;
        QTest::newRow("no tag") << u"no tag"_s << QString() << u"noRanges"_s;
        QTest::newRow("another range") << u"shifted"_s << QString() << u"outra parte"_s;
        QTest::newRow("more than asked") << u"too much"_s << QString() << u"mais bytes"_s;
        QTest::newRow("cut short") << u"cut"_s << QString() << u"incompleta"_s;
        QTest::newRow("stops sending") << u"stall"_s << QString() << u"parou de responder"_s;
        QTest::newRow("server error") << u"500"_s << QString() << u"respondeu 500"_s;
    }

    void readsTheDirectoryOrRefuses() {
        QFETCH(QString, server);
        QFETCH(QString, expectedTag);
        QFETCH(QString, outcome);

        const QByteArray archive = ZipTestArchive()
                                       .file(u"game.exe"_s, "program")
                                       .file(u"data/level.dat"_s, ZipTestArchive::randomBytes(70'000, 3))
                                       .toBytes();
        ScriptedHttpServer scripted;
        QVERIFY(scripted.listen());
        scripted.setHandler([archive, server](const ScriptedHttpServer::Request& request) {
            ScriptedHttpServer::Response response;
            if (server == u"500")
                return ScriptedHttpServer::Response{.status = 500};
            const QByteArray tag = server == u"weak tag" ? "W/" + strongTag : strongTag;
            if (server != u"no tag")
                response.headers.append({"ETag", tag});
            const std::optional<std::pair<qint64, qint64>> range =
                rangeOf(request.header("Range"), archive.size());
            if (server == u"whole" || !range) {
                response.body = archive;
                return response;
            }
            auto [first, last] = *range;
            // One byte short of the end the tail request asked for.
            if (server == u"shifted")
                last -= 1;
            response.status = 206;
            response.headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' +
                                                          QByteArray::number(last) + '/' +
                                                          QByteArray::number(archive.size())});
            response.body = archive.mid(first, last - first + 1);
            if (server == u"too much") {
                // The header names the range asked for; the body goes on past it.
                response.body += "extra";
            }
            if (server == u"cut") {
                // Without a length the cut looks like the end of the body.
                response.contentLength = false;
                response.cutAfter = response.body.size() / 2;
            }
            if (server == u"stall")
                response.stallAfter = response.body.size() / 2;
            return response;
        });

        EntryFetcher fetcher(std::chrono::milliseconds(500));
        QString result;
        QStringList names;
        try {
            const EntryFetcher::Directory directory =
                AsyncTest::run(fetcher.fetchDirectory(scripted.url(u"/games/neon.zip"_s), expectedTag),
                               std::chrono::seconds(30));
            result = u"entries"_s;
            for (const ZipCentralDirectory::Entry& entry : directory.entries)
                names.append(entry.name);
            QCOMPARE(directory.etag, strongTag);
            QCOMPARE(directory.archiveSize, qint64(archive.size()));
            QVERIFY(directory.fetchedBytes > 0 && directory.fetchedBytes <= archive.size());
        } catch (const EntryFetcher::Refused& refused) {
            result =
                refused.reason() == EntryFetcher::Refused::Reason::noRanges ? u"noRanges"_s : u"changed"_s;
        } catch (const Exception& failure) {
            result = failure.message();
        }
        const bool named = outcome == u"entries" || outcome == u"noRanges" || outcome == u"changed";
        QVERIFY2(named ? result == outcome : result.contains(outcome), qPrintable(result));
        if (outcome == u"entries")
            QCOMPARE(names, (QStringList{u"game.exe"_s, u"data/level.dat"_s}));
        // Every request asked for a part, never for the whole archive.
        for (const ScriptedHttpServer::Request& request : scripted.requests())
            QVERIFY2(request.header("Range").startsWith("bytes="), request.header("Range").constData());
    }
};

QTEST_GUILESS_MAIN(EntryFetcherTest)
#include "test_entryfetcher.moc"
