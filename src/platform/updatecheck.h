#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>

// Asks the release feed whether a newer launcher exists, without downloading or installing
// anything: the player's "Check for updates". What a newer version brings is installed by the
// updater at the next start.
class UpdateCheck {
public:
    struct Source {
        QUrl feedUrl;
        QString currentVersion; // MAJOR.MINOR.PATCH
        QString channel;        // the channel whose releases this build takes
        // The whole check, from the request to the parsed feed.
        std::chrono::milliseconds deadline{15000};

        // The running program's feed, version and channel.
        static Source forRunningApplication();
    };

    struct Result {
        QString latestVersion; // as the feed writes it
        // The feed names a version newer than the running one, released on this build's channel.
        bool updateAvailable = false;
    };

    // Throws Exception when the feed cannot be fetched within the deadline, is longer than the
    // updater accepts, or is not a valid feed (a newer version's package members included).
    static QCoro::Task<Result> check(Source source);
};
