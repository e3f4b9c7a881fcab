#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// One row of the project's text table (src/l10n/texts.tsv), read as the generator reads it.
struct TextTableRow {
    QString key;
    // One text per language, in the order of TextTable::languages.
    QStringList texts;
    // The arguments in their order: name and type ("string", "int", "int64", "duration").
    QList<std::pair<QString, QString>> arguments;
    // Empty for a text of C++ and QML, "c++" for one of C++ alone.
    QString use;
};

// The text table as written, so that tests check the generated texts against the one table
// instead of a copy of it.
struct TextTable {
    QStringList languages;
    QList<TextTableRow> rows;

    // Reads src/l10n/texts.tsv of the source tree; fails the test run if it cannot be read.
    static TextTable project();
};
