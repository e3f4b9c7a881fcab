#pragma once

#include "base/json.h"

#include <QString>

#include <optional>

// One screenshot or video in a game's gallery. Immutable once built.
class MediaItem {
public:
    MediaItem(QString id, QString type, QString url, QString thumbnailUrl, QString fullUrl,
              std::optional<QString> poster = std::nullopt);

    // An entry of a catalogue entry's "media" array: an object with a string "src", an optional
    // "type" (lower-cased, "image" when absent or null) and an optional "poster". Throws an
    // Exception when "src" is not a string or "type" or "poster" is neither a string nor null.
    static MediaItem fromJson(const Json::Value& object);
    // An image known only by its address.
    static MediaItem fromUrl(const QString& url);

    const QString& id() const { return m_id; }
    // Media kind in lower case: "image", "video", ...
    const QString& type() const { return m_type; }
    // The video itself or the image.
    const QString& url() const { return m_url; }
    const QString& thumbnailUrl() const { return m_thumbnailUrl; }
    const QString& fullUrl() const { return m_fullUrl; }
    // Still image of a video.
    const std::optional<QString>& poster() const { return m_poster; }

    bool isVideo() const;

    friend bool operator==(const MediaItem& a, const MediaItem& b) = default;

private:
    QString m_id;
    QString m_type;
    QString m_url;
    QString m_thumbnailUrl;
    QString m_fullUrl;
    std::optional<QString> m_poster;
};
