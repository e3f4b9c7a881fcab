/*
 * Turns the tab-separated text table into rows: project() reads the file, and parse() takes the
 * first line that is neither blank nor a comment as the header, which fixes the number of
 * languages.
 */
#include "texttable.h"

#include <QFile>
#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace {

TextTable parse(const QString& contents) {
    TextTable table;
    bool header = true;
    for (const QString& line : contents.split(u'\n')) {
        if (line.startsWith(u'#') || line.trimmed().isEmpty())
            continue;
        QStringList fields = line.split(u'\t');
        if (header) {
            // key, the languages, arguments, use.
            table.languages = fields.mid(1, fields.size() - 3);
            header = false;
            continue;
        }
        // Pads short rows so the indexing below stays in range: with two languages a row needs
        // five fields.
        while (fields.size() < table.languages.size() + 3)
            fields.append(QString());
        TextTableRow row{fields.first(), fields.mid(1, table.languages.size()), {}, fields.last()};
        for (const QString& argument :
             fields.at(table.languages.size() + 1).split(u' ', Qt::SkipEmptyParts)) {
            // Splits at the first colon; without one, indexOf() gives -1 and both halves are the
            // whole argument.
            const qsizetype colon = argument.indexOf(u':');
            row.arguments.append({argument.left(colon), argument.mid(colon + 1)});
        }
        table.rows.append(row);
    }
    return table;
}

} // namespace

TextTable TextTable::project() {
    QFile file(QStringLiteral(PAVLORA_SOURCE_DIR) + u"/src/l10n/texts.tsv"_s);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the text table %s cannot be read", qPrintable(file.fileName()));
    return parse(QString::fromUtf8(file.readAll()));
}
