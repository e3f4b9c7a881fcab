#pragma once

#include "core/catalogue/cataloguecache.h"
#include "core/catalogue/cataloguesnapshot.h"
#include "core/catalogue/game.h"
#include "platform/filesharedpreferences.h"
#include "platform/sharedpreferences.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

class QNetworkAccessManager;

// The catalogue client: fetches the publisher's catalogue from the content server, keeps the last
// good copy with its entity tag in a cache file of its own and the tag in the preference store too
// (so an unchanged catalogue is not downloaded again and the launcher works offline) and turns the
// document into the sorted list of games. A copy that an earlier version kept in the preference
// store is read from there while the file is absent, and moved into the file once. It keeps no
// state between calls; everything that survives lives in the file and the preference store.
class ApiService {
public:
    // network: the HTTP client to use, owned by the service; a new one is made when none is given.
    // openPreferences: how the preference store is opened (tests hand in a store of their own).
    // cacheFile: where the copy is kept; the snapshots of its games lie beside it.
    explicit ApiService(std::unique_ptr<QNetworkAccessManager> network = nullptr,
                        OpenSharedPreferences openPreferences = openSharedPreferences,
                        QString cacheFile = CatalogueCache::defaultPath());
    ~ApiService();

    ApiService(const ApiService&) = delete;
    ApiService& operator=(const ApiService&) = delete;

    // A catalogue and where it came from: the content server answered (with the catalogue or
    // "not modified"), or it could not be reached and the stored copy stood in.
    struct Fetched {
        QList<Game> games;
        bool fromStoredCopy = false;
    };

    // The catalogue in the language "en" or "pt": downloaded when it changed, else the stored
    // copy. Throws an Exception when neither the server nor the stored copy gives a catalogue.
    QCoro::Task<QList<Game>> getGames(QString languageCode);
    // The same, saying whether the stored copy stood in for a server that could not be reached.
    QCoro::Task<Fetched> fetchGames(QString languageCode);

    // Turns a catalogue text into the list of games and apps, public before secret, then by
    // priority and by release date, both descending. Entries that cannot be read are skipped with
    // a debug line; text that is not JSON, a top level that is not an object or a "projects" that
    // is not an array throws an Exception.
    static QList<Game> processResponse(const QString& body, const QString& languageCode);
    // The same for a text in UTF-8.
    static QList<Game> processResponse(const QByteArray& utf8, const QString& languageCode);

    // The HTTP client the service was created with.
    QNetworkAccessManager* network() const { return m_network.get(); }

private:
    // The kept copy, from the file or else from the preference store (moved into the file); none
    // when neither holds one.
    QCoro::Task<std::optional<QList<Game>>> storedGames(std::shared_ptr<SharedPreferences> preferences,
                                                        QString languageCode);

    // Stores the games built from the file's catalogue as its snapshot in that language.
    QCoro::Task<> writeSnapshot(QString languageCode, QList<Game> games);

    std::unique_ptr<QNetworkAccessManager> m_network;
    OpenSharedPreferences m_openPreferences;
    CatalogueCache m_cache;
    CatalogueSnapshot m_snapshot;
};
