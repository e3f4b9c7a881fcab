#pragma once

#include "core/catalogue/game.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The games built from the kept catalogue, in one language, stored in a compact binary form so
// that a start with an unchanged catalogue builds them without parsing its JSON. A snapshot names
// the catalogue it was made from (its entity tag and its length) and the language; one of another
// format version, of another catalogue, cut short or damaged (its checksum differs) reads as none,
// and the caller builds the games from the JSON again. Blocking: use it from a worker thread.
class CatalogueSnapshot {
public:
    static constexpr quint32 formatVersion = 2;

    // The catalogue a snapshot belongs to.
    struct Source {
        QString tag;
        qint64 textLength = 0;
        QString languageCode;
    };

    // `filePath` plus "-<language>" is each language's file.
    explicit CatalogueSnapshot(QString filePath);

    static QByteArray encode(const Source& source, const QList<Game>& games);
    static std::optional<QList<Game>> decode(QByteArrayView bytes, const Source& source);

    std::optional<QList<Game>> read(const Source& source) const;
    bool write(const Source& source, const QList<Game>& games) const;
    QString filePath(const QString& languageCode) const;

private:
    QString m_filePath;
};
