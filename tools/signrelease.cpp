// The release tool of the launcher's updates: makes the update key, and writes the release feed of
// a package, signed the way the launcher checks it (the release statement, form 2) and the way
// launchers before it check it (the package bytes).
//
//     pavlora-sign-release new-key SECRET-KEY-FILE
//         writes a new key's 32-byte seed, base64, to SECRET-KEY-FILE (readable by its owner alone;
//         an existing file is never replaced) and prints the public key, base64, the form
//         PAVLORA_UPDATE_PUBLIC_KEY takes
//     pavlora-sign-release feed SECRET-KEY-FILE CHANNEL VERSION URL PACKAGE
//         prints the feed of PACKAGE as version VERSION of CHANNEL, downloaded from URL (relative
//         to the feed's address, or absolute on the feed's host)

#include "platform/releasestatement.h"
#include "platform/semanticversion.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <sodium.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "pavlora-sign-release: %s\n", qPrintable(message));
    return 1;
}

int usage() {
    return fail(u"usage: pavlora-sign-release new-key SECRET-KEY-FILE\n"
                "       pavlora-sign-release feed SECRET-KEY-FILE CHANNEL VERSION URL PACKAGE"_s);
}

// The key pair of the seed in a key file; false when the file does not hold one.
bool readKeyPair(const QString& path, QByteArray& publicKey, QByteArray& secretKey, QString& problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = u"cannot read %1: %2"_s.arg(path, file.errorString());
        return false;
    }
    const QByteArray::FromBase64Result seed =
        QByteArray::fromBase64Encoding(file.readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!seed || seed.decoded.size() != crypto_sign_SEEDBYTES) {
        problem = u"%1 does not hold a key made by new-key"_s.arg(path);
        return false;
    }
    publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                             reinterpret_cast<unsigned char*>(secretKey.data()),
                             reinterpret_cast<const unsigned char*>(seed.decoded.constData()));
    return true;
}

int newKey(const QString& path) {
    QByteArray seed(crypto_sign_SEEDBYTES, '\0');
    randombytes_buf(seed.data(), static_cast<size_t>(seed.size()));
    QFile file(path);
    // Made private before the secret is written into it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(u"cannot create %1: %2"_s.arg(path, file.errorString()));
    const QByteArray text = seed.toBase64() + '\n';
    if (file.write(text) != text.size() || !file.flush())
        return fail(u"cannot write %1: %2"_s.arg(path, file.errorString()));
    file.close();
    QByteArray publicKey;
    QByteArray secretKey;
    QString problem;
    if (!readKeyPair(path, publicKey, secretKey, problem))
        return fail(problem);
    std::printf("%s\n", publicKey.toBase64().constData());
    return 0;
}

int feed(const QStringList& arguments) {
    const QString& keyPath = arguments.at(0);
    const QString& channel = arguments.at(1);
    const QString& version = arguments.at(2);
    const QString& url = arguments.at(3);
    const QString& packagePath = arguments.at(4);
    if (channel.isEmpty() || channel.contains(u'\n') || channel.contains(u'\r'))
        return fail(u"the channel must be one line of text"_s);
    if (!SemanticVersion::parse(version))
        return fail(u"the version is not of the form MAJOR.MINOR.PATCH: %1"_s.arg(version));
    QByteArray publicKey;
    QByteArray secretKey;
    QString problem;
    if (!readKeyPair(keyPath, publicKey, secretKey, problem))
        return fail(problem);
    QFile package(packagePath);
    if (!package.open(QIODevice::ReadOnly))
        return fail(u"cannot read %1: %2"_s.arg(packagePath, package.errorString()));
    const QByteArray bytes = package.readAll();
    if (bytes.isEmpty())
        return fail(u"%1 is empty"_s.arg(packagePath));

    QByteArray sha256(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(sha256.data()),
                       reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()));
    // What launchers before the release statement check: the bytes alone.
    const QByteArray bytesSignature = ReleaseStatement::sign(bytes, secretKey);
    const QByteArray statement = ReleaseStatement::text(channel, version, bytes.size(), sha256);
    const QByteArray releaseSignature = ReleaseStatement::sign(statement, secretKey);
    if (!ReleaseStatement::verify(statement, releaseSignature, publicKey))
        return fail(u"the signature just made does not verify"_s);

    const QJsonObject document{{u"version"_s, version},
                               {u"channel"_s, channel},
                               {u"url"_s, url},
                               {u"size"_s, static_cast<double>(bytes.size())},
                               {u"sha256"_s, QString::fromLatin1(sha256.toHex())},
                               {u"signature"_s, QString::fromLatin1(bytesSignature.toBase64())},
                               {u"signature_v2"_s, QString::fromLatin1(releaseSignature.toBase64())}};
    const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (sodium_init() < 0)
        return fail(u"the signature library could not be initialised"_s);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    const QString command = arguments.takeFirst();
    if (command == u"new-key" && arguments.size() == 1)
        return newKey(arguments.at(0));
    if (command == u"feed" && arguments.size() == 5)
        return feed(arguments);
    return usage();
}
