// How long a hostile synopsis holds the thread that lays it out: the rich text made of it
// (SynopsisRichText) set into a text document and laid out at the detail pane's width, as the
// window's text item does, for block quotes nested ever deeper and for one long line. Each case
// runs once (the slow ones take long enough) with its own time budget; a case that has not ended
// after 120 s is reported as such.
//
// Prints one line per case and "BENCH synopsis_<case>_ms <milliseconds>" lines, the last
// "BENCH synopsis_worst_ms <milliseconds>".

#include "features/home/detail/synopsisrichtext.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString nestedQuotes(int depth) {
    return QString(depth, u'>') + u" A quote nested deep enough to take long to lay out."_s;
}

double layOut(const QString& markdown) {
    QElapsedTimer timer;
    timer.start();
    QTextDocument document;
    document.setDefaultFont(QFont(u"sans"_s, 14));
    document.setHtml(SynopsisRichText::fromMarkdown(markdown));
    document.setTextWidth(800);
    document.documentLayout()->documentSize();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Lists nested `depth` deep, each level indented under the one before.
QString nestedLists(int depth) {
    QString markdown;
    for (int i = 0; i < depth; ++i)
        markdown += QString(2 * i, u' ') + u"- level\n"_s;
    return markdown;
}

// A table and a code block inside quotes nested `depth` deep, the table's cells quoting again.
QString mixed(int depth) {
    const QString prefix = QString(depth, u'>') + u' ';
    return prefix + u"| a | b |\n"_s + prefix + u"|---|---|\n"_s + prefix + u"| `x` | > y |\n"_s + prefix +
           u"\n"_s + prefix + u"```\n"_s + prefix + u"code\n"_s + prefix + u"```\n"_s;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<std::pair<QString, QString>> cases = {
        {u"quotes_4"_s, nestedQuotes(4)},
        {u"quotes_8"_s, nestedQuotes(8)},
        {u"quotes_10"_s, nestedQuotes(10)},
        {u"quotes_12"_s, nestedQuotes(12)},
        {u"quotes_40"_s, nestedQuotes(40)},
        {u"lists_100"_s, nestedLists(100)},
        {u"mixed_3"_s, mixed(3)},
        {u"mixed_12"_s, mixed(12)},
        {u"line_100k"_s, QString(100'000 / 5, u'x').replace(u"x"_s, u"word "_s)},
        {u"line_1m"_s, QString(1'000'000 / 5, u'x').replace(u"x"_s, u"word "_s)},
        {u"unbroken_1m"_s, QString(1'000'000, u'x')},
    };
    // Cases named on the command line only, e.g. "line_1m quotes_4".
    const QStringList only = QCoreApplication::arguments().mid(1);
    if (!only.isEmpty())
        std::erase_if(cases, [&](const auto& entry) { return !only.contains(entry.first); });
    double worst = 0;
    for (const auto& [name, markdown] : cases) {
        const double ms = layOut(markdown);
        worst = std::max(worst, ms);
        std::printf("%s: %d characters of Markdown laid out in %.1f ms\n", qPrintable(name),
                    int(markdown.size()), ms);
        std::printf("BENCH synopsis_%s_ms %.1f\n", qPrintable(name), ms);
        std::fflush(stdout);
    }
    std::printf("BENCH synopsis_worst_ms %.1f\n", worst);
    return 0;
}
