#pragma once

#include "state/provider.h"

#include <QString>
#include <QUrl>

#include <functional>

// Addresses that come from the catalogue (web versions, store pages, trailers, links in a
// synopsis) are handed to other programs only when they are web addresses, so that a catalogue
// entry can never make the launcher open a local file or start a program through its scheme.
class ExternalUrl {
public:
    enum class Kind {
        web,       // http or https only
        link,      // http, https or mailto (links written in a synopsis)
        storePage, // http, https or the Store's own ms-windows-store (the Store button)
    };

    // Opens an address with the platform's default handler; false when no handler took it.
    using Opener = std::function<bool(const QUrl&)>;

    // The address written in `text`, when its scheme is allowed for `kind`; otherwise throws
    // Exception("Address not allowed: {text}").
    static QUrl checked(const QString& text, Kind kind);
    static bool isAllowed(const QUrl& url, Kind kind);
};

// How the views open external addresses: QDesktopServices by default; tests override it.
extern const state::Provider<ExternalUrl::Opener> externalUrlOpenerProvider;
