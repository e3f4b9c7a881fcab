#include "features/home/detail/synopsisrichtext.h"

#include "ui/themecolors.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The parser, the tree and the iterator come from a C library with its own free functions. These
// deleters let unique_ptr release them on whichever path fromMarkdown returns.
struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterDeleter {
    void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

// A zero-width space after every run of maxUnbrokenRun characters without a blank, so that text
// layout never looks for a break across a whole long word.
QString breakable(QString text) {
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace()) {
            run = 0;
        } else if (++run > SynopsisRichText::maxUnbrokenRun && !text.at(i).isLowSurrogate()) {
            text.insert(i, QChar(0x200B));
            ++i;
            run = 1;
        }
    }
    return text;
}

QString escaped(const char* text) {
    return text ? breakable(QString::fromUtf8(text)).toHtmlEscaped() : QString();
}

// A literal shown as it is, whose lines never wrap (a code block's).
QString escapedAsIs(const char* text) {
    return text ? QString::fromUtf8(text).toHtmlEscaped() : QString();
}

// Extension nodes (tables, strikethrough) get their type numbers when the extensions are
// registered, so they are no constants a switch could name. They are recognised by their type name
// instead.
bool hasType(cmark_node* node, const char* typeString) {
    const char* type = cmark_node_get_type_string(node);
    return type && std::strcmp(type, typeString) == 0;
}

// The margins of a paragraph, heading or list: the gap above it when another block comes before it
// in its container.
QString blockMargins(cmark_node* node) {
    return u"margin-top:%1px; margin-bottom:0px;"_s.arg(
        cmark_node_previous(node) ? ThemeColors::synopsisBlockGap : 0);
}

// What stands above a table (a quote, code, a rule or a table) when another block comes before
// it: an empty line as high as the gap. A table's own margin would not do: rich text paints a
// table's background over its margins too, and drops the bottom margin of a paragraph or list that
// a table follows.
QString gapAboveTable(cmark_node* node) {
    if (!cmark_node_previous(node))
        return {};
    return u"<p style=\"font-size:1px; -qt-line-height-type:fixed; line-height:%1px; margin-top:0px; "
           "margin-bottom:0px;\">&nbsp;</p>"_s.arg(ThemeColors::synopsisBlockGap);
}

// A paragraph of body text, spaced like every block.
QString paragraphStart(cmark_node* node) {
    return u"<p style=\"line-height:150%; %1\">"_s.arg(blockMargins(node));
}

// Whether every item of a list is a task, whose box stands in the place of the bullet.
bool isTaskList(cmark_node* list) {
    cmark_node* item = cmark_node_first_child(list);
    if (!item)
        return false;
    for (; item; item = cmark_node_next(item)) {
        const char* type = cmark_node_get_type_string(item);
        if (!type || std::strcmp(type, "tasklist") != 0)
            return false;
    }
    return true;
}

// Whether an item is one of a tight list of tasks, drawn without the list's bullets.
bool inTightTaskList(cmark_node* item) {
    cmark_node* list = cmark_node_parent(item);
    return list && cmark_node_get_list_tight(list) && isTaskList(list);
}

// Whether a paragraph sits directly in an item of a tight list, where it needs no block of its own.
bool inTightList(cmark_node* paragraph) {
    cmark_node* item = cmark_node_parent(paragraph);
    if (!item || cmark_node_get_type(item) != CMARK_NODE_ITEM)
        return false;
    // Tightness is a property of the list, two levels above the paragraph. A paragraph in a quote
    // inside an item has the quote as its parent, fails the check above and keeps its own block.
    cmark_node* list = cmark_node_parent(item);
    return list && cmark_node_get_list_tight(list);
}

// Writes the markup of one node as the iterator enters or leaves it.
class Writer {
public:
    void enter(cmark_node* node);
    void exit(cmark_node* node);
    // Moves the markup out and is meant to be called once, after the walk has ended.
    QString take() { return std::move(m_html); }

private:
    void heading(cmark_node* node, bool entering);

    // Whether another `tables` nested tables fit within the bound; if so they are counted.
    bool openTables(int tables);

    QString m_html;
    int m_imageDepth = 0; // inside an image, only its description is written
    int m_tableDepth = 0; // tables open around the current node
    // For each open quote and table: how many tables it opened (0 when drawn without).
    std::vector<int> m_opened;
    int m_flatTables = 0; // tables open that are drawn as plain rows
    int m_flatQuotes = 0; // quotes open that are drawn without a box
};

bool Writer::openTables(int tables) {
    if (m_tableDepth + tables > SynopsisRichText::maxTableDepth)
        return false;
    m_tableDepth += tables;
    return true;
}

void Writer::heading(cmark_node* node, bool entering) {
    static const int sizes[] = {24, 20, 18};
    const int level = std::clamp(cmark_node_get_heading_level(node), 1, 6);
    const int size = sizes[std::min(level, 3) - 1];
    if (entering)
        m_html += u"<p style=\"font-size:%1px; font-weight:700; color:%2; %3\">"_s.arg(size).arg(
            ThemeColors::text, blockMargins(node));
    else
        m_html += u"</p>"_s;
}

void Writer::enter(cmark_node* node) {
    const cmark_node_type type = cmark_node_get_type(node);
    if (m_imageDepth > 0 && type != CMARK_NODE_TEXT && type != CMARK_NODE_CODE && type != CMARK_NODE_IMAGE)
        return;
    switch (type) {
    case CMARK_NODE_DOCUMENT:
        break;
    case CMARK_NODE_PARAGRAPH:
        if (!inTightList(node))
            m_html += paragraphStart(node);
        break;
    case CMARK_NODE_HEADING:
        heading(node, true);
        break;
    case CMARK_NODE_BLOCK_QUOTE:
        if (!openTables(2)) {
            // Too deep for another box: the quote's text in the quote's italics.
            m_opened.push_back(0);
            if (m_flatQuotes++ == 0)
                m_html += u"<i style=\"color:%1;\">"_s.arg(ThemeColors::faintText);
            break;
        }
        m_opened.push_back(2);
        // A tinted box beside a bar of 4: the table is painted in the bar's colour, which shows
        // through its empty first cell as tall as the box (rich text has no one-sided borders).
        m_html += gapAboveTable(node);
        m_html += u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" bgcolor=\"%1\"><tr>"
                  "<td width=\"4\"></td><td>"
                  "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"12\" bgcolor=\"%2\">"
                  "<tr><td><i style=\"color:%3;\">"_s.arg(ThemeColors::quoteBar, ThemeColors::quoteBackground,
                                                          ThemeColors::faintText);
        break;
    case CMARK_NODE_LIST:
        if (cmark_node_get_list_type(node) == CMARK_ORDERED_LIST)
            m_html += u"<ol start=\"%1\" style=\"%2\">"_s.arg(cmark_node_get_list_start(node))
                          .arg(blockMargins(node));
        else if (isTaskList(node) && cmark_node_get_list_tight(node))
            break; // each task is a paragraph of its own, its box where a bullet would stand
        else
            m_html += u"<ul style=\"%1\">"_s.arg(blockMargins(node));
        break;
    case CMARK_NODE_ITEM:
        if (inTightTaskList(node))
            m_html += u"<p style=\"margin-left:%1px; %2\">"_s.arg(ThemeColors::synopsisListIndent)
                          .arg(cmark_node_previous(node) ? u"margin-top:0px; margin-bottom:0px;"_s
                                                         : blockMargins(cmark_node_parent(node)));
        else
            m_html += u"<li>"_s;
        if (hasType(node, "tasklist"))
            m_html += cmark_gfm_extensions_get_tasklist_item_checked(node) ? u"\u2611 "_s : u"\u2610 "_s;
        break;
    case CMARK_NODE_CODE_BLOCK:
        if (m_tableDepth + 1 > SynopsisRichText::maxTableDepth) {
            m_html += u"<pre style=\"color:%1; %3\">%2</pre>"_s.arg(
                ThemeColors::inlineCodeColor, escapedAsIs(cmark_node_get_literal(node)), blockMargins(node));
            break;
        }
        // The code's last line ends with a break, which would leave an empty line in the box.
        m_html += gapAboveTable(node);
        m_html +=
            u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"12\" bgcolor=\"%1\">"
            "<tr><td><pre style=\"color:%2; margin-top:0px; margin-bottom:0px;\">%3</pre></td></tr></table>"_s
                .arg(ThemeColors::codeBlockBackground, ThemeColors::inlineCodeColor,
                     escapedAsIs(cmark_node_get_literal(node)));
        break;
    case CMARK_NODE_HTML_BLOCK:
        // Shown as the text it is.
        m_html += paragraphStart(node) + escaped(cmark_node_get_literal(node)) + u"</p>"_s;
        break;
    case CMARK_NODE_THEMATIC_BREAK:
        if (m_tableDepth + 1 > SynopsisRichText::maxTableDepth) {
            m_html += u"<hr style=\"%1\">"_s.arg(blockMargins(node));
            break;
        }
        // A line one pixel high: the cell holds one empty line of that fixed height, since an
        // empty cell would still be as tall as a line of text.
        m_html += gapAboveTable(node);
        m_html += u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
                  "<td bgcolor=\"%1\"><p style=\"font-size:1px; -qt-line-height-type:fixed; line-height:1px; "
                  "margin-top:0px; margin-bottom:0px;\"></p></td></tr></table>"_s.arg(ThemeColors::ruleColor);
        break;
    case CMARK_NODE_TEXT:
        m_html += escaped(cmark_node_get_literal(node));
        break;
    case CMARK_NODE_SOFTBREAK:
        m_html += u' ';
        break;
    case CMARK_NODE_LINEBREAK:
        m_html += u"<br>"_s;
        break;
    case CMARK_NODE_CODE:
        m_html += u"<code style=\"color:%1; background-color:%2;\">&nbsp;%3&nbsp;</code>"_s.arg(
            ThemeColors::inlineCodeColor, ThemeColors::inlineCodeBackground,
            escaped(cmark_node_get_literal(node)));
        break;
    case CMARK_NODE_HTML_INLINE:
        m_html += escaped(cmark_node_get_literal(node));
        break;
    case CMARK_NODE_EMPH:
        m_html += u"<i style=\"color:%1;\">"_s.arg(ThemeColors::faintText);
        break;
    case CMARK_NODE_STRONG:
        m_html += u"<b>"_s;
        break;
    case CMARK_NODE_LINK:
        // Rich text takes the colour of links from the markup, not from the item.
        m_html += u"<a href=\"%1\" style=\"color:%2;\">"_s.arg(escaped(cmark_node_get_url(node)),
                                                               ThemeColors::accent);
        break;
    case CMARK_NODE_IMAGE:
        // Never fetched: its description stands in its place.
        ++m_imageDepth;
        break;
    default:
        if (hasType(node, "strikethrough"))
            m_html += u"<s>"_s;
        else if (hasType(node, "table")) {
            if (m_flatTables > 0 || !openTables(1)) {
                // Too deep for another table: a line per row, its cells apart.
                ++m_flatTables;
                m_opened.push_back(0);
            } else {
                m_opened.push_back(1);
                m_html += gapAboveTable(node);
                m_html += u"<table cellspacing=\"0\" cellpadding=\"6\" border=\"1\" "
                          "style=\"border-color:%1; border-style:solid;\">"_s.arg(ThemeColors::tableBorder);
            }
        } else if (hasType(node, "table_header") || hasType(node, "table_row"))
            m_html += m_flatTables > 0 ? u"<br>"_s : u"<tr>"_s;
        else if (hasType(node, "table_cell"))
            m_html += m_flatTables > 0                                   ? u" \u2502 "_s
                      : hasType(cmark_node_parent(node), "table_header") ? u"<th>"_s
                                                                         : u"<td>"_s;
        break;
    }
}

void Writer::exit(cmark_node* node) {
    const cmark_node_type type = cmark_node_get_type(node);
    if (type == CMARK_NODE_IMAGE) {
        --m_imageDepth;
        return;
    }
    if (m_imageDepth > 0)
        return;
    switch (type) {
    case CMARK_NODE_PARAGRAPH:
        if (!inTightList(node))
            m_html += u"</p>"_s;
        break;
    case CMARK_NODE_HEADING:
        heading(node, false);
        break;
    case CMARK_NODE_BLOCK_QUOTE: {
        const int opened = m_opened.empty() ? 0 : m_opened.back();
        if (!m_opened.empty())
            m_opened.pop_back();
        m_tableDepth -= opened;
        if (opened > 0)
            m_html += u"</i></td></tr></table></td></tr></table>"_s;
        else if (--m_flatQuotes == 0)
            m_html += u"</i>"_s;
        break;
    }
    case CMARK_NODE_LIST:
        if (isTaskList(node) && cmark_node_get_list_tight(node))
            break;
        m_html += cmark_node_get_list_type(node) == CMARK_ORDERED_LIST ? u"</ol>"_s : u"</ul>"_s;
        break;
    case CMARK_NODE_ITEM:
        m_html += inTightTaskList(node) ? u"</p>"_s : u"</li>"_s;
        break;
    case CMARK_NODE_EMPH:
        m_html += u"</i>"_s;
        break;
    case CMARK_NODE_STRONG:
        m_html += u"</b>"_s;
        break;
    case CMARK_NODE_LINK:
        m_html += u"</a>"_s;
        break;
    default:
        if (hasType(node, "strikethrough"))
            m_html += u"</s>"_s;
        else if (hasType(node, "table")) {
            const int opened = m_opened.empty() ? 0 : m_opened.back();
            if (!m_opened.empty())
                m_opened.pop_back();
            if (opened > 0) {
                m_tableDepth -= opened;
                m_html += u"</table>"_s;
            } else {
                --m_flatTables;
            }
        } else if (m_flatTables > 0)
            break;
        else if (hasType(node, "table_header") || hasType(node, "table_row"))
            m_html += u"</tr>"_s;
        else if (hasType(node, "table_cell"))
            m_html += hasType(cmark_node_parent(node), "table_header") ? u"</th>"_s : u"</td>"_s;
        break;
    }
}

} // namespace

QString SynopsisRichText::fromMarkdown(const QString& markdown) {
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

    // The default options keep raw HTML out of any HTML output; it never reaches one here either.
    const std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_VALIDATE_UTF8));
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    const QByteArray source = markdown.left(SynopsisRichText::maxLength).toUtf8();
    cmark_parser_feed(parser.get(), source.constData(), static_cast<size_t>(source.size()));
    const std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    if (!document)
        return plain(markdown);

    // The tree is walked without recursion, however deep the input nests.
    Writer writer;
    const std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document.get()));
    for (cmark_event_type event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE;
         event = cmark_iter_next(iter.get())) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        // Leaves (texts, code, breaks) are only entered; containers are entered and left.
        if (event == CMARK_EVENT_ENTER) {
            writer.enter(node);
        } else if (event == CMARK_EVENT_EXIT) {
            writer.exit(node);
        }
    }
    return writer.take();
}

QString SynopsisRichText::plain(const QString& markdown) {
    return u"<p style=\"line-height:150%;\">"_s + breakable(markdown.left(maxLength)).toHtmlEscaped() +
           u"</p>"_s;
}
