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
};
