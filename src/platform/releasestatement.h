#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// What a release signature covers: the statement that the package with these bytes is this version
// of this update channel. Signing the bytes alone would let a genuinely signed old package be
// offered again as any newer version, on any channel; the statement ties all three together.
//
// Form 2, the one this launcher reads and the release tool writes (form 1 was the Ed25519
// signature of the package bytes alone, the feed's "signature" member, which launchers before form 2
// check). UTF-8, each line ending in a line feed, nothing else:
//
//     pavlora-launcher release 2
//     channel <channel>
//     version <version, as the feed writes it>
//     size <package length in bytes, decimal>
//     sha256 <SHA-256 of the package, 64 lower-case hexadecimal digits>
//
// The feed carries its Ed25519 detached signature, base64, as "signature_v2".
namespace ReleaseStatement {

inline constexpr int form = 2;

// The statement's text. `sha256` is the raw 32-byte digest.
QByteArray text(const QString& channel, const QString& version, qint64 size, const QByteArray& sha256);

// Whether `signature` (64 bytes) is the Ed25519 signature of `statement` by `publicKey` (32 bytes).
// The signature library must be initialised.
bool verify(const QByteArray& statement, const QByteArray& signature, const QByteArray& publicKey);

// The Ed25519 signature of `statement` by the 64-byte secret key `secretKey`; empty when the key has
// the wrong length. Used by the release tool.
QByteArray sign(const QByteArray& statement, const QByteArray& secretKey);

} // namespace ReleaseStatement
