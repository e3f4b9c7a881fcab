// The release feed document and the version order that decides whether it names an update.

#include "base/exception.h"
#include "platform/releasestatement.h"
#include "platform/semanticversion.h"
#include "platform/updatefeed.h"

#include <QTest>

#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

// Serves both as the text in the feed and, decoded from hex, as the raw digest that the parsed
// package must hold.
const QString hashHex = u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;
// Has the length of a signature but signs nothing. It is enough here because reading a package
// checks the form of the signature and does not verify it.
const QString signatureBase64 = QString::fromLatin1(QByteArray(64, 'S').toBase64());

// The members are appended right after the version, so a non-empty argument must begin with a
// comma. An empty one would leave a feed that holds the version alone.
QByteArray feedWith(const QString& members) {
    return (u"{\"version\": \"1.2.3\""_s + members + u'}').toUtf8();
}

// A complete set of package members in which only the url varies. The url is pasted in without
// JSON escaping, so it must not contain quotes or backslashes.
QString validPackageMembers(const QString& url = u"pavlora-launcher-1.2.3.zip"_s) {
    return u", \"url\": \""_s + url + u"\", \"channel\": \"stable\", \"size\": 4096, \"sha256\": \""_s +
           hashHex + u"\", \"signature_v2\": \""_s + signatureBase64 + u'"';
}

} // namespace

class UpdateFeedTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row is a pair in strictly rising order; versionOrder checks it in both directions.
    void versionOrder_data() {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        QTest::newRow("patch") << u"0.1.0"_s << u"0.1.1"_s;
        // Compared as text, "1.10.0" would come before "1.9.0", because '1' sorts before '9'.
        QTest::newRow("numeric, not text") << u"1.9.0"_s << u"1.10.0"_s;
        QTest::newRow("major beats minor") << u"1.99.99"_s << u"2.0.0"_s;
        QTest::newRow("pre-release before release") << u"1.0.0-rc.1"_s << u"1.0.0"_s;
        // The same trap inside a pre-release: 2 is below 11 as a number but above it as text.
        QTest::newRow("numeric identifiers") << u"1.0.0-beta.2"_s << u"1.0.0-beta.11"_s;
        QTest::newRow("numeric before text") << u"1.0.0-1"_s << u"1.0.0-alpha"_s;
        QTest::newRow("shorter pre-release first") << u"1.0.0-alpha"_s << u"1.0.0-alpha.1"_s;
        QTest::newRow("text in ASCII order") << u"1.0.0-alpha"_s << u"1.0.0-beta"_s;
        // 4294967296 is 2 to the power 32. Cut to 32 bits the two majors would be 0 and 1, still
        // in order, so it is the toString() comparison in versionOrder that would reveal the loss.
        QTest::newRow("past 32 bits") << u"4294967296.0.0"_s << u"4294967297.0.0"_s;
    }
    void versionOrder() {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        const std::optional<SemanticVersion> a = SemanticVersion::parse(lower);
        const std::optional<SemanticVersion> b = SemanticVersion::parse(higher);
        // Both must have parsed before the lines below dereference them.
        QVERIFY(a && b);
        QVERIFY(*a < *b);
        QVERIFY(*b > *a);
        QVERIFY(!(*a == *b));
        // The text must survive parsing unchanged, pre-release part included.
        QCOMPARE(a->toString(), lower);
    }

    void versionEquality() {
        // The build part does not count.
        const std::optional<SemanticVersion> a = SemanticVersion::parse(u"1.2.3+build.7"_s);
        const std::optional<SemanticVersion> b = SemanticVersion::parse(u"1.2.3"_s);
        QVERIFY(a && b);
        QVERIFY(*a == *b);
        // The ordering has to agree with ==: versions that are equal may be neither below nor
        // above each other.
        QVERIFY(*a <= *b && *a >= *b);
    }

    void versionRefused_data() {
        QTest::addColumn<QString>("text");
        // The text in quotes names its row, which keeps the empty string and the one with a
        // leading space recognisable in the output. The last entry has twenty nines, more than an
        // unsigned 64-bit number can hold, so it must be refused and not wrapped around.
        for (const QString& text :
             {u""_s, u"1"_s, u"1.2"_s, u"1.2.3.4"_s, u"01.2.3"_s, u"1.2.x"_s, u"-1.2.3"_s, u"1.2.3-"_s,
              u"1.2.3-01"_s, u"1.2.3-a..b"_s, u"1.2.3+"_s, u"1.2.3-a_b"_s, u" 1.2.3"_s, u"1.2.3/../x"_s,
              u"99999999999999999999.0.0"_s})
            QTest::newRow(qPrintable(u'"' + text + u'"')) << text;
    }
    void versionRefused() {
        QFETCH(QString, text);
        // A malformed version yields an empty optional, not an exception; UpdateFeed::parse is
        // what turns it into an error.
        QVERIFY(!SemanticVersion::parse(text));
    }

    // The feed's own address is the base for the url. A relative name replaces feed.json in its
    // directory, an absolute path keeps only scheme and host, and a full address is taken as it
    // stands.
    void packageRead_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expectedUrl");
        QTest::newRow("relative to the feed")
            << u"pavlora-launcher-1.2.3.zip"_s
            << u"https://content.example/launcher/setup/pavlora-launcher-1.2.3.zip"_s;
        QTest::newRow("absolute path") << u"/files/p.zip"_s << u"https://content.example/files/p.zip"_s;
        QTest::newRow("absolute address") << u"http://127.0.0.1:9/p.zip"_s << u"http://127.0.0.1:9/p.zip"_s;
    }
    void packageRead() {
        QFETCH(QString, url);
        QFETCH(QString, expectedUrl);
        const UpdateFeed feed = UpdateFeed::parse(
            feedWith(validPackageMembers(url)), QUrl(u"https://content.example/launcher/setup/feed.json"_s));
        QCOMPARE(feed.version().toString(), u"1.2.3"_s);
        QCOMPARE(feed.versionText(), u"1.2.3"_s);
        const UpdatePackage package = feed.package();
        QCOMPARE(package.url, QUrl(expectedUrl));
        QCOMPARE(package.size, 4096);
        // The package holds the raw 32 bytes, not the 64 hex digits of the feed.
        QCOMPARE(package.sha256, QByteArray::fromHex(hashHex.toLatin1()));
        QCOMPARE(package.channel, u"stable"_s);
        // Already decoded from base64, so it can be compared with the 64 plain bytes.
        QCOMPARE(package.releaseSignature, QByteArray(64, 'S'));
    }

    // The signed text is a fixed form that the release tool and launchers of other versions share:
    // it must not change without a new form number.
    void releaseStatementHasItsFixedForm() {
        const QByteArray digest = QByteArray::fromHex(hashHex.toLatin1());
        // The digest goes in as raw bytes and comes out as lowercase hex. The last line ends with
        // a newline too, and since these exact bytes are what gets signed, a changed space or
        // order would make existing signatures fail.
        QCOMPARE(ReleaseStatement::text(u"stable"_s, u"1.2.3-rc.1+7"_s, 48213, digest),
                 QByteArray("pavlora-launcher release 2\n"
                            "channel stable\n"
                            "version 1.2.3-rc.1+7\n"
                            "size 48213\n"
                            "sha256 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n"));
    }

    // The columns describe the statement to be verified; the signed one is always stable, 1.2.3
    // and size 10. A row that differs in a single field must therefore fail.
    void releaseSignatureCoversEveryField_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("version");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("verifies");
        // The control row: without it, a verify() that refused everything would pass the other
        // three.
        QTest::newRow("as signed") << u"stable"_s << u"1.2.3"_s << qint64(10) << true;
        QTest::newRow("another channel") << u"beta"_s << u"1.2.3"_s << qint64(10) << false;
        QTest::newRow("another version") << u"stable"_s << u"9.9.9"_s << qint64(10) << false;
        QTest::newRow("another size") << u"stable"_s << u"1.2.3"_s << qint64(11) << false;
    }
    void releaseSignatureCoversEveryField() {
        QFETCH(QString, channel);
        QFETCH(QString, version);
        QFETCH(qint64, size);
        QFETCH(bool, verifies);
        // libsodium must be initialised before keys are made. It returns 1 when that has already
        // happened, as in the second and later rows, so only a negative result is a failure.
        QVERIFY(sodium_init() >= 0);
        // crypto_sign_keypair writes straight into these buffers, so they need their full size
        // beforehand.
        QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
        QByteArray secretKey(crypto_sign_SECRETKEYBYTES, '\0');
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
        const QByteArray digest = QByteArray::fromHex(hashHex.toLatin1());
        // Signs the fixed values, not the row's; the row's enter only in the verification below.
        const QByteArray signature =
            ReleaseStatement::sign(ReleaseStatement::text(u"stable"_s, u"1.2.3"_s, 10, digest), secretKey);
        QCOMPARE(signature.size(), crypto_sign_BYTES);
        QCOMPARE(ReleaseStatement::verify(ReleaseStatement::text(channel, version, size, digest), signature,
                                          publicKey),
                 verifies);
    }

    // parse() needs only the version, and the package members are checked when package() is
    // called. A feed without a package can therefore still say which version it names.
    void versionAloneIsEnoughToRead() {
        const UpdateFeed feed = UpdateFeed::parse("{\"version\": \"0.1.0\"}", QUrl(u"http://h/feed.json"_s));
        QCOMPARE(feed.version().toString(), u"0.1.0"_s);
        QVERIFY_THROWS_EXCEPTION(Exception, feed.package());
    }

    void documentRefused_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("expectedMessage");
        QTest::newRow("not JSON") << QByteArray("<html>404</html>") << u"not JSON"_s;
        QTest::newRow("array") << QByteArray("[\"1.2.3\"]") << u"the top-level value is not an object"_s;
        QTest::newRow("no version") << QByteArray("{}") << u"\"version\" is missing"_s;
        // 1.2 without quotes is a JSON number and fails on its type; the next row has the same
        // characters as a string and fails on its form.
        QTest::newRow("version number")
            << QByteArray("{\"version\": 1.2}") << u"\"version\" is not a non-empty string"_s;
        QTest::newRow("version form") << QByteArray("{\"version\": \"1.2\"}")
                                      << u"\"version\" is not of the form MAJOR.MINOR.PATCH: 1.2"_s;
    }
    void documentRefused() {
        QFETCH(QByteArray, document);
        QFETCH(QString, expectedMessage);
        try {
            UpdateFeed::parse(document, QUrl(u"http://h/feed.json"_s));
            QFAIL("the document was accepted");
        } catch (const Exception& error) {
            // Only the beginning is compared, so a message may go on with details that the rows
            // leave out.
            QVERIFY2(error.message().startsWith(u"Invalid update feed: "_s + expectedMessage),
                     qPrintable(error.message()));
        }
    }

    void packageRefused_data() {
        QTest::addColumn<QString>("members");
        QTest::addColumn<QString>("expectedMessage");
        // Building blocks for the rows, each starting with its own comma so that they can be
        // joined in any order. A row leaves out or replaces one block and keeps the others valid,
        // so the expected message can only come from that member.
        const QString hash = u", \"sha256\": \""_s + hashHex + u'"';
        // Carries the channel as well, which is why the rows about channel or signature spell out
        // their members themselves.
        const QString signature =
            u", \"channel\": \"stable\", \"signature_v2\": \""_s + signatureBase64 + u'"';
        const QString url = u", \"url\": \"p.zip\""_s;
        const QString size = u", \"size\": 10"_s;
        QTest::newRow("no url") << size + hash + signature << u"\"url\" is missing"_s;
        // Resolving against the feed's http address does not help here, since a full address
        // brings its own scheme.
        QTest::newRow("file url") << u", \"url\": \"file:///etc/passwd\""_s + size + hash + signature
                                  << u"\"url\" is not an http or https address"_s;
        QTest::newRow("no size") << url + hash + signature << u"\"size\" is missing"_s;
        QTest::newRow("size zero") << url + u", \"size\": 0"_s + hash + signature
                                   << u"\"size\" is not a positive whole number"_s;
        QTest::newRow("size fraction")
            << url + u", \"size\": 1.5"_s + hash + signature << u"\"size\" is not a positive whole number"_s;
        QTest::newRow("size text") << url + u", \"size\": \"10\""_s + hash + signature
                                   << u"\"size\" is not a positive whole number"_s;
        // Valid hex digits but only 4 of them; the next row has the right length, 64, with a
        // letter that is not hex.
        QTest::newRow("short hash") << url + size + u", \"sha256\": \"abcd\""_s + signature
                                    << u"\"sha256\" is not 64 hexadecimal digits"_s;
        QTest::newRow("hash not hex")
            << url + size + u", \"sha256\": \""_s + QString(64, u'g') + u'"' + signature
            << u"\"sha256\" is not 64 hexadecimal digits"_s;
        const QString channel = u", \"channel\": \"stable\""_s;
        QTest::newRow("no channel") << url + size + hash + u", \"signature_v2\": \""_s + signatureBase64 +
                                           u'"'
                                    << u"\"channel\" is missing"_s;
        QTest::newRow("empty channel")
            << url + size + hash + u", \"channel\": \"\", \"signature_v2\": \""_s + signatureBase64 + u'"'
            << u"\"channel\" is not a non-empty string"_s;
        // A feed signed only the way launchers before the release statement read it.
        QTest::newRow("package signature alone")
            << url + size + hash + channel + u", \"signature\": \""_s + signatureBase64 + u'"'
            << u"\"signature_v2\" is missing"_s;
        // "AAAA" is valid base64 but decodes to 3 bytes, while "%%%%" in the next row is not
        // base64 at all. Both get the same message.
        QTest::newRow("signature short") << url + size + hash + channel + u", \"signature_v2\": \"AAAA\""_s
                                         << u"\"signature_v2\" is not base64 of a 64-byte"_s;
        QTest::newRow("signature not base64")
            << url + size + hash + channel + u", \"signature_v2\": \"%%%%\""_s
            << u"\"signature_v2\" is not base64 of a 64-byte"_s;
    }
    void packageRefused() {
        QFETCH(QString, members);
        QFETCH(QString, expectedMessage);
        // Outside the try block on purpose: the version is valid in every row, so parsing must
        // succeed and only package() may refuse.
        const UpdateFeed feed =
            UpdateFeed::parse(feedWith(members), QUrl(u"http://h/launcher/setup/feed.json"_s));
        try {
            feed.package();
            QFAIL("the package was accepted");
        } catch (const Exception& error) {
            QVERIFY2(error.message().startsWith(u"Invalid update feed: "_s + expectedMessage),
                     qPrintable(error.message()));
        }
    }
};

QTEST_GUILESS_MAIN(UpdateFeedTest)
#include "test_updatefeed.moc"
