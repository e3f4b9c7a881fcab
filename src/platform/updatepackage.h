#pragma once

#include <QByteArray>
#include <QUrl>
#include <QtGlobal>

// What the release feed says about the package of its version: where to get it and what its
// bytes must be. Nothing of it is trusted until the downloaded bytes match all three checks.
struct UpdatePackage {
    QUrl url;             // absolute http or https address
    qint64 size = 0;      // exact length in bytes, > 0
    QByteArray sha256;    // 32 bytes
    QByteArray signature; // 64 bytes: Ed25519 detached signature of the whole package
};
