#pragma once

#include <QString>

// Turns a synopsis written in GitHub-flavoured Markdown (tables, strikethrough, autolinks and task
// lists included) into the rich text a Qt Quick Text item draws, with the synopsis's look written
// into the markup. The catalogue is outside input: every text is escaped, raw HTML in the
// Markdown is shown as the text it is and never interpreted, and images are never fetched (their
// description is shown instead). Links keep their target exactly as written.
class SynopsisRichText {
public:
    SynopsisRichText() = delete;

    static QString fromMarkdown(const QString& markdown);

    // Colours of the look, as Qt's rich text reads them (#AARRGGBB where there is transparency).
    static inline const QString bodyColor = QStringLiteral("#FFFFFF");
    static inline const QString linkColor = QStringLiteral("#2196F3");    // the accent
    static inline const QString faintColor = QStringLiteral("#B3FFFFFF"); // white at 70 %
    // The quote's box and bar: white at 10 % and at 30 % over the pane's #1E1E1E, opaque because
    // the box lies over the bar.
    static inline const QString quoteBackground = QStringLiteral("#353535");
    static inline const QString quoteBar = QStringLiteral("#626262");
    static inline const QString ruleColor = QStringLiteral("#1AFFFFFF"); // white at 10 %
    static inline const QString inlineCodeColor = QStringLiteral("#BDBDBD");
    static inline const QString inlineCodeBackground = QStringLiteral("#424242");
    static inline const QString codeBlockBackground = QStringLiteral("#303030");
};
