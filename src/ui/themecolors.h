#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The colours that C++ paints with: the main action button, the store buttons of the metadata
// section and the synopsis's rich text. Each is written here once; Theme.qml reads the ones that
// QML views use as well (ThemeColors.accent, ...), so that a colour never has a copy to keep in step.
// Values are #RRGGBB, or #AARRGGBB where there is transparency, as both QML and Qt's rich text
// read them.
class ThemeColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString text READ textColor CONSTANT)
    Q_PROPERTY(QString accent READ accentColor CONSTANT)
    Q_PROPERTY(QString errorAccent READ errorAccentColor CONSTANT)
    Q_PROPERTY(QString downloadAccent READ downloadAccentColor CONSTANT)
    Q_PROPERTY(QString playAccent READ playAccentColor CONSTANT)
    Q_PROPERTY(QString disabled READ disabledColor CONSTANT)

public:
    explicit ThemeColors(QObject* parent = nullptr)
        : QObject(parent) {}

    // Text and icons on the dark surfaces.
    static inline const QString text = QStringLiteral("#FFFFFF");
    // The accent: links, the update button, the update marker of a card.
    static inline const QString accent = QStringLiteral("#2196F3");
    static inline const QString errorAccent = QStringLiteral("#FF5252");
    // A game that can be downloaded or got on the Store: its button and the downloading marker.
    static inline const QString downloadAccent = QStringLiteral("#009688");
    // A game on the disk: the play, open and stop button and the installed marker.
    static inline const QString playAccent = QStringLiteral("#00897B");
    // A button that cannot be pressed (a launch under way).
    static inline const QString disabled = QStringLiteral("#757575");
    // "Coming soon".
    static inline const QString mutedText = QStringLiteral("#9E9E9E");
    // White at 70 %: the status text while checking, emphasis in a synopsis.
    static inline const QString faintText = QStringLiteral("#B3FFFFFF");

    // The store buttons of the metadata section, in each store's own colour.
    static inline const QString steamButton = QStringLiteral("#1B2838");
    static inline const QString appStoreButton = QStringLiteral("#000000");
    static inline const QString googlePlayButton = QStringLiteral("#01875F");
    static inline const QString trailerButton = QStringLiteral("#B71C1C");

    // The synopsis. The quote's box and bar are white at 10 % and at 30 % over the pane's
    // surface, opaque because the box lies over the bar.
    static inline const QString quoteBackground = QStringLiteral("#353535");
    static inline const QString quoteBar = QStringLiteral("#626262");
    static inline const QString ruleColor = QStringLiteral("#1AFFFFFF"); // white at 10 %
    static inline const QString inlineCodeColor = QStringLiteral("#BDBDBD");
    static inline const QString inlineCodeBackground = QStringLiteral("#424242");
    static inline const QString codeBlockBackground = QStringLiteral("#303030");
    static inline const QString tableBorder = QStringLiteral("#555555");
    // The space between two blocks of a synopsis (paragraphs, headings, lists, quotes, code, rules
    // and tables), in pixels; the first block of a quote, an item or the synopsis has none above it.
    static constexpr int synopsisBlockGap = 12;
    // Where the text of a list's items starts, in pixels from the left: a task's box stands there.
    static constexpr int synopsisListIndent = 40;

    QString textColor() const { return text; }
    QString accentColor() const { return accent; }
    QString errorAccentColor() const { return errorAccent; }
    QString downloadAccentColor() const { return downloadAccent; }
    QString playAccentColor() const { return playAccent; }
    QString disabledColor() const { return disabled; }
};
