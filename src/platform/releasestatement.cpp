/*
 * Builds the release statement as bytes, and signs or checks such bytes with libsodium's detached
 * Ed25519 calls. Signer and verifier must each get identical bytes from text(), since one
 * differing character makes the check fail.
 */
#include "platform/releasestatement.h"

#include <sodium.h>

namespace ReleaseStatement {

QByteArray text(const QString& channel, const QString& version, qint64 size, const QByteArray& sha256) {
    QByteArray statement = "pavlora-launcher release " + QByteArray::number(form) + '\n';
    statement += "channel " + channel.toUtf8() + '\n';
    statement += "version " + version.toUtf8() + '\n';
    statement += "size " + QByteArray::number(size) + '\n';
    // toHex() writes two lower-case digits per byte, so a 32-byte digest becomes 64 characters;
    // upper case would change the signed bytes.
    statement += "sha256 " + sha256.toHex() + '\n';
    return statement;
}

bool verify(const QByteArray& statement, const QByteArray& signature, const QByteArray& publicKey) {
    // libsodium gets bare pointers for signature and key, without lengths, so a shorter array
    // would be read past its end.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    // The call returns 0 for a match and -1 otherwise.
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(statement.constData()),
                                       static_cast<unsigned long long>(statement.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

QByteArray sign(const QByteArray& statement, const QByteArray& secretKey) {
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return QByteArray();
    // Allocated at full length because libsodium writes the signature in place.
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(statement.constData()),
                         static_cast<unsigned long long>(statement.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return signature;
}

} // namespace ReleaseStatement
