#pragma once

#include <QString>

// Turns a synopsis written in GitHub-flavoured Markdown (tables, strikethrough, autolinks and task
// lists included) into the rich text a Qt Quick Text item draws, with the synopsis's look written
// into the markup. The catalogue is outside input: every text is escaped, raw HTML in the
// Markdown is shown as the text it is and never interpreted, and images are never fetched (their
// description is shown instead). Links keep their target exactly as written.
//
// Rich text takes a time that grows fast with the nesting of its tables and with the length of an
// unbroken word, on the thread that lays it out: what is rendered is bounded. Only the first
// maxLength characters are rendered; block quotes are drawn as boxes only maxQuoteBoxes deep (and
// tables, code blocks and rules as tables only while the nesting stays within the same bound),
// deeper ones as plain italic text; and a run of more than maxUnbrokenRun characters without a
// blank may break anywhere.
class SynopsisRichText {
public:
    SynopsisRichText() = delete;

    static QString fromMarkdown(const QString& markdown);

    // The synopsis as plain text in one paragraph: what is shown when its rich text would take
    // too long to lay out.
    static QString plain(const QString& markdown);

    static constexpr qsizetype maxLength = 30'000;
    static constexpr int maxQuoteBoxes = 3;
    static constexpr qsizetype maxUnbrokenRun = 80;
    // Nested tables a rendering holds at most: two per quote box.
    static constexpr int maxTableDepth = 2 * maxQuoteBoxes;
};
