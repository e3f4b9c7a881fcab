#pragma once

#include "base/json.h"
#include "core/catalogue/mediaitem.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

// One entry of the publisher's catalogue, already in the interface language. Immutable and cheap
// to copy: copies share one record. Two games are equal when their ids are equal. There is no hash
// by value: hash containers and state families key games by record instance (GameInstanceHash,
// GameInstanceEqual), so every parse of the catalogue yields fresh keys.
class Game {
public:
    // The record's members. An absent optional is distinct from an empty text. Every member has
    // a default, so code that makes games names only what it needs: Game({.id = ..., .title = ...}).
    struct Data {
        QString id{};
        QString title{};
        std::optional<QString> engine{};
        std::optional<QString> executablePath{};
        std::optional<QDateTime> releaseDate{};
        std::optional<QString> downloadUrl{};
        std::optional<qint64> priority{};
        QString synopsis = QStringLiteral("-");
        std::optional<QString> playtime{};
        std::optional<QString> developmentTime{};
        std::optional<QString> cover{};
        QList<MediaItem> media{};
        QStringList tags{};
        std::optional<QString> steamId{};
        std::optional<QString> status{};
        std::optional<QString> type{};
        std::optional<QString> webUrl{};
        std::optional<QString> trailerUrl{};
        std::optional<QString> appStoreUrl{};
        std::optional<QString> googlePlayUrl{};
        std::optional<QString> windowsStoreUrl{};
        std::optional<QString> windowsStorePackage{};
        std::optional<QString> coverType{};
        std::optional<QString> coverPoster{};
        // The version of the game's current archive, as the catalogue names it.
        std::optional<QString> latestVersion{};
    };

    // An empty record (empty id and title), for containers that need a default value.
    Game();
    explicit Game(Data data);

    // Builds a game from one catalogue entry (a JSON object) in the language "en" or "pt".
    // Throws an Exception naming the member when a member has the wrong JSON type; unusable
    // gallery elements are skipped and a release date that cannot be read is left absent.
    static Game fromJson(const Json::Value& entry, const QString& languageCode);

    // The translation block to use from an entry's "translations" (nullptr or null counts as
    // empty): the block for `languageCode`, else "en", else the first block in document order.
    // Returns nullptr when there is no block. Throws when "translations" is not an object or the
    // chosen block is not an object.
    static const Json::Value* pickTranslation(const Json::Value* translations, const QString& languageCode);

    const QString& id() const { return m_data->id; }
    const QString& title() const { return m_data->title; }
    const std::optional<QString>& engine() const { return m_data->engine; }
    const std::optional<QString>& executablePath() const { return m_data->executablePath; }
    const std::optional<QDateTime>& releaseDate() const { return m_data->releaseDate; }
    const std::optional<QString>& downloadUrl() const { return m_data->downloadUrl; }
    const std::optional<qint64>& priority() const { return m_data->priority; }
    const QString& synopsis() const { return m_data->synopsis; }
    const std::optional<QString>& playtime() const { return m_data->playtime; }
    const std::optional<QString>& developmentTime() const { return m_data->developmentTime; }
    const std::optional<QString>& cover() const { return m_data->cover; }
    const QList<MediaItem>& media() const { return m_data->media; }
    const QStringList& tags() const { return m_data->tags; }
    const std::optional<QString>& steamId() const { return m_data->steamId; }
    const std::optional<QString>& status() const { return m_data->status; }
    const std::optional<QString>& type() const { return m_data->type; }
    const std::optional<QString>& webUrl() const { return m_data->webUrl; }
    const std::optional<QString>& trailerUrl() const { return m_data->trailerUrl; }
    const std::optional<QString>& appStoreUrl() const { return m_data->appStoreUrl; }
    const std::optional<QString>& googlePlayUrl() const { return m_data->googlePlayUrl; }
    const std::optional<QString>& windowsStoreUrl() const { return m_data->windowsStoreUrl; }
    const std::optional<QString>& windowsStorePackage() const { return m_data->windowsStorePackage; }
    const std::optional<QString>& coverType() const { return m_data->coverType; }
    const std::optional<QString>& coverPoster() const { return m_data->coverPoster; }
    const std::optional<QString>& latestVersion() const { return m_data->latestVersion; }

    // Playable in a browser: a published game or app with a non-empty web address.
    bool isWebPlayable() const;
    // Installed and started through the Microsoft Store.
    bool isStoreManaged() const;
    // The cover is a video: by its media type when one is given, else by the address's extension.
    bool isVideoCover() const;

    // Identity of the record instance: the same for copies, different for every build.
    const void* instanceKey() const { return m_data.get(); }

    friend bool operator==(const Game& a, const Game& b) { return a.id() == b.id(); }

private:
    explicit Game(std::shared_ptr<const Data> data);

    std::shared_ptr<const Data> m_data;
};

// Hash and equality by record instance, for hash containers and state families keyed by games.
struct GameInstanceHash {
    std::size_t operator()(const Game& game) const noexcept {
        return std::hash<const void*>()(game.instanceKey());
    }
};

struct GameInstanceEqual {
    bool operator()(const Game& a, const Game& b) const noexcept {
        return a.instanceKey() == b.instanceKey();
    }
};
