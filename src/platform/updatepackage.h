#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtGlobal>

// What the release feed says about the package of its version: where to get it, what its bytes
// must be and which channel it was released for. Nothing of it is trusted until the release
// signature covers the version, the channel, the size and the hash, and the downloaded bytes match.
struct UpdatePackage {
    QUrl url;                    // absolute http or https address
    QString channel;             // the channel the release was signed for
    qint64 size = 0;             // exact length in bytes, > 0
    QByteArray sha256;           // 32 bytes
    QByteArray releaseSignature; // 64 bytes: Ed25519 signature of the release statement (form 2)
};
