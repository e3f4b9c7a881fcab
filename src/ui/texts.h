#pragma once

#include "l10n/textsbase.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The interface texts for QML, in the window's language. Every text of the table is a member
// generated into TextsBase: a property for a text without values to fill in (`texts.play`), an
// invokable for one with values; the formats written by hand are here. Switching the language
// emits `changed` once, so every binding follows at once.
class Texts : public TextsBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Reached through AppScope.texts")
    // "en" or "pt".
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)

public:
    // Portuguese, the language used until the application chooses one.
    explicit Texts(QObject* parent = nullptr);

    QString language() const;
    // Any language code, tag or locale name; it is resolved as the system locale is ("en_GB" gives
    // English, a language other than English or Portuguese gives Portuguese).
    void setLanguage(const QString& language);

    Q_INVOKABLE QString filePercentage(double fraction) const;
    Q_INVOKABLE QString stageProgress(const QString& stageText, double fraction) const;
    Q_INVOKABLE QString mediaCounter(int position, int count) const;
    // A date (or date-time) in this language's release-date form; "To be announced" for null,
    // undefined or an invalid date.
    Q_INVOKABLE QString formatReleaseDate(const QVariant& date) const;
};
