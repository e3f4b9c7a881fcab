// The interface texts: choosing the language from the system locale, canonical language codes,
// looking up the texts of a locale, the texts of both languages and the QML object that serves them.

#include "base/exception.h"
#include "l10n/applocalizations.h"
#include "l10n/localeresolution.h"
#include "ui/texts.h"

#include "texttable.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Gives access by key, with the keys sorted and a repeated key keeping its last text. Order and
// duplicates are lost here, which is why fixedTextsComplete walks the list itself.
QMap<QString, QString> textsByKey(const AppLocalizations& localizations) {
    QMap<QString, QString> map;
    for (const auto& [key, text] : localizations.fixedTexts())
        map.insert(key, text);
    return map;
}

// Returning a reference relies on lookupAppLocalizations handing out an instance that outlives the
// call; the lookup test checks that repeated calls give the same one.
const AppLocalizations& en() {
    return lookupAppLocalizations(u"en"_s);
}
const AppLocalizations& pt() {
    return lookupAppLocalizations(u"pt"_s);
}

// The lookup rows append the quoted locale and a period to this, so the comparison also pins how
// the rejected locale is spelled in the message.
const QString kUnsupportedStart = u"AppLocalizations.delegate failed to load unsupported locale "_s;

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data, which builds its rows. The
// checks go from choosing a locale, through the lookup that turns it into an AppLocalizations, to
// the Texts object, whose results are compared with that same lookup.
class LocalizationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resolveLocale_data() {
        // The optional keeps "the system gave no locale" apart from "the system gave an empty
        // name"; there is a row for both, and both end at pt.
        QTest::addColumn<std::optional<QString>>("platform");
        QTest::addColumn<QStringList>("supported");
        QTest::addColumn<QString>("resolved");
        const QStringList enPt{u"en"_s, u"pt"_s};
        QTest::newRow("pt_BR") << std::optional(u"pt_BR"_s) << enPt << u"pt"_s;
        QTest::newRow("pt_PT") << std::optional(u"pt_PT"_s) << enPt << u"pt"_s;
        QTest::newRow("en_US") << std::optional(u"en_US"_s) << enPt << u"en"_s;
        QTest::newRow("en_GB") << std::optional(u"en_GB"_s) << enPt << u"en"_s;
        QTest::newRow("en-GB tag") << std::optional(u"en-GB"_s) << enPt << u"en"_s;
        // What follows the language is dropped, whether it is a region, a script or an encoding,
        // so "en_US.UTF-8" is matched as "en".
        QTest::newRow("en_US.UTF-8") << std::optional(u"en_US.UTF-8"_s) << enPt << u"en"_s;
        QTest::newRow("upper case EN") << std::optional(u"EN_us"_s) << enPt << u"en"_s;
        QTest::newRow("script ignored") << std::optional(u"pt-Latn-BR"_s) << enPt << u"pt"_s;
        // The fallback is pt even though en stands first in the list, so the order of the
        // supported locales does not choose the default.
        QTest::newRow("es") << std::optional(u"es"_s) << enPt << u"pt"_s;
        QTest::newRow("de_DE") << std::optional(u"de_DE"_s) << enPt << u"pt"_s;
        QTest::newRow("absent") << std::optional<QString>() << enPt << u"pt"_s;
        QTest::newRow("empty name") << std::optional(QString()) << enPt << u"pt"_s;
        QTest::newRow("C locale") << std::optional(u"C"_s) << enPt << u"pt"_s;
        // Here pt is not in the supported list at all and is still returned. A caller cannot
        // assume that the result is one of the locales it passed in.
        QTest::newRow("no match falls to pt, not the first")
            << std::optional(u"fr"_s) << QStringList{u"en"_s, u"de"_s} << u"pt"_s;
        // Both sides are brought to their canonical language before they are compared: the
        // deprecated "iw" becomes "he" and so finds the supported "he".
        QTest::newRow("iw matches he") << std::optional(u"iw"_s) << QStringList{u"en"_s, u"he"_s} << u"he"_s;
        // The canonical form serves for the comparison alone. The result is the entry of the
        // supported list as it was spelled, here "iw", so that the caller can find it again in its
        // own list.
        QTest::newRow("he matches iw, returned as written")
            << std::optional(u"he_IL"_s) << QStringList{u"iw"_s} << u"iw"_s;
        QTest::newRow("mo matches ro") << std::optional(u"mo"_s) << QStringList{u"ro"_s, u"pt"_s} << u"ro"_s;
        QTest::newRow("three-letter kzj matches dtp")
            << std::optional(u"kzj"_s) << QStringList{u"en"_s, u"dtp"_s} << u"dtp"_s;
        // Regions do not count in the match, so en_GB wins for en_US by standing earlier, although
        // an exact entry follows it.
        QTest::newRow("first supported of the language wins")
            << std::optional(u"en_US"_s) << QStringList{u"pt"_s, u"en_GB"_s, u"en_US"_s} << u"en_GB"_s;
    }
    void resolveLocale() {
        QFETCH(std::optional<QString>, platform);
        QFETCH(QStringList, supported);
        QFETCH(QString, resolved);
        QCOMPARE(LocaleResolution::resolveLocale(platform, supported), resolved);
    }

    void resolveQLocale_data() {
        QTest::addColumn<std::optional<QLocale>>("platform");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("Portuguese Brazil")
            << std::optional(QLocale(QLocale::Portuguese, QLocale::Brazil)) << u"pt"_s;
        QTest::newRow("Portuguese Portugal")
            << std::optional(QLocale(QLocale::Portuguese, QLocale::Portugal)) << u"pt"_s;
        QTest::newRow("English United Kingdom")
            << std::optional(QLocale(QLocale::English, QLocale::UnitedKingdom)) << u"en"_s;
        QTest::newRow("English United States")
            << std::optional(QLocale(QLocale::English, QLocale::UnitedStates)) << u"en"_s;
        QTest::newRow("Spanish") << std::optional(QLocale(QLocale::Spanish, QLocale::Spain)) << u"pt"_s;
        QTest::newRow("absent") << std::optional<QLocale>() << u"pt"_s;
    }
    void resolveQLocale() {
        QFETCH(std::optional<QLocale>, platform);
        QFETCH(QString, resolved);
        // Uses the locales the program really supports instead of a list made for the test, so
        // adding a language there can change the expected results of these rows.
        QCOMPARE(LocaleResolution::resolveLocale(platform, AppLocalizations::supportedLocales()), resolved);
    }

    void resolveWithoutLocale() {
        // Even when en is the sole supported locale, a missing system locale gives pt.
        QCOMPARE(LocaleResolution::resolveLocale(std::nullopt, {u"en"_s}), u"pt"_s);
    }

    void canonicalLanguageCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("canonical");
        // The result is the language subtag alone, in lower case: "iw_IL" and "IW" both give "he",
        // and "yuu@x" loses its suffix before "yuu" becomes "yug". "iwa" stays as it is because
        // the whole subtag is looked up, not its beginning, and an empty code stays empty.
        const std::pair<const char16_t*, const char16_t*> rows[] = {
            {u"iw", u"he"},   {u"in", u"id"},         {u"ji", u"yi"},    {u"jw", u"jv"},   {u"mo", u"ro"},
            {u"aam", u"aas"}, {u"adp", u"dz"},        {u"drh", u"khk"},  {u"kzt", u"dtp"}, {u"tnf", u"prs"},
            {u"yuu", u"yug"}, {u"he", u"he"},         {u"dtp", u"dtp"},  {u"pt", u"pt"},   {u"iw_IL", u"he"},
            {u"IW", u"he"},   {u"pt-BR", u"pt"},      {u"en_GB", u"en"}, {u"", u""},       {u"yuu@x", u"yug"},
            {u"iwa", u"iwa"}, {u"zh-Hant-TW", u"zh"},
        };
        for (const auto& [code, canonical] : rows)
            QTest::addRow("%s", qPrintable(QString::fromUtf16(code)))
                << QString::fromUtf16(code) << QString::fromUtf16(canonical);
    }
    void canonicalLanguageCode() {
        QFETCH(QString, code);
        QFETCH(QString, canonical);
        QCOMPARE(LocaleResolution::canonicalLanguageCode(code), canonical);
    }

    // The table: its size, the form of its codes, and that a preferred value is final.
    void deprecatedSubtagTable() {
        const QHash<QString, QString>& table = LocaleResolution::deprecatedLanguageSubtags();
        // A fixed count catches a row lost or added by accident; a deliberate change to the table
        // has to change this number too.
        QCOMPARE(table.size(), 78);
        const QRegularExpression subtag(u"^[a-z]{2,3}$"_s);
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            QVERIFY2(subtag.match(it.key()).hasMatch(), qPrintable(it.key()));
            QVERIFY2(subtag.match(it.value()).hasMatch(), qPrintable(it.value()));
            // A replacement must not itself be a deprecated key, because then one lookup would not
            // be enough. With a -> b and b -> c in the table, a single step from a would stop at
            // b, which is deprecated as well.
            QVERIFY2(!table.contains(it.value()), qPrintable(it.key() + u" -> "_s + it.value()));
            QCOMPARE(LocaleResolution::canonicalLanguageCode(it.key()), it.value());
        }
    }

    void lookup_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("localeName");
        // An empty errorStart marks a locale that must be accepted; otherwise the lookup must
        // throw, and localeName is not used.
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("en") << u"en"_s << u"en"_s << QString();
        QTest::newRow("pt") << u"pt"_s << u"pt"_s << QString();
        QTest::newRow("pt_BR") << u"pt_BR"_s << u"pt"_s << QString();
        QTest::newRow("en-GB") << u"en-GB"_s << u"en"_s << QString();
        QTest::newRow("he") << u"he"_s << QString() << kUnsupportedStart + u"\"he\"."_s;
        QTest::newRow("iw as he") << u"iw"_s << QString() << kUnsupportedStart + u"\"he\"."_s;
        // The message names the locale after its language was made canonical, but keeps the
        // region: "iw_IL" is reported as "he_IL", not as "he" or as it was passed in.
        QTest::newRow("iw_IL as he_IL") << u"iw_IL"_s << QString() << kUnsupportedStart + u"\"he_IL\"."_s;
        QTest::newRow("es") << u"es"_s << QString() << kUnsupportedStart + u"\"es\"."_s;
        QTest::newRow("empty") << QString() << QString() << kUnsupportedStart + u"\"\"."_s;
    }
    void lookup() {
        QFETCH(QString, locale);
        QFETCH(QString, localeName);
        QFETCH(QString, errorStart);
        // isSupported and the lookup have to agree, since code that asks first relies on the
        // lookup not throwing afterwards.
        QCOMPARE(AppLocalizations::isSupported(locale), errorStart.isEmpty());
        try {
            const AppLocalizations& localizations = lookupAppLocalizations(locale);
            // Reached when nothing was thrown, so an unsupported locale that was let through fails
            // here instead of passing unnoticed.
            QVERIFY2(errorStart.isEmpty(), "an unsupported locale was accepted");
            QCOMPARE(localizations.localeName(), localeName);
            // One instance per language.
            QCOMPARE(&localizations, &lookupAppLocalizations(localeName));
        } catch (const Exception& error) {
            // An exception for a locale that should be accepted fails the row and shows its
            // message.
            QVERIFY2(!errorStart.isEmpty(), qPrintable(error.message()));
            QVERIFY2(error.message().startsWith(errorStart), qPrintable(error.message()));
            // The fixed sentence that follows, asking to report the fault.
            QVERIFY(error.message().size() > errorStart.size() + 20);
            QVERIFY(error.message().contains(u"report"_s));
        }
    }

    // Every row without values to fill in, in each language, as C++ and QML read it.
    void fixedTexts_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        const TextTable table = TextTable::project();
        // The column number selects both the language and its text in a row, so the texts of a row
        // must stand in the same order as table.languages. Rows are named by language and key,
        // which lets a single text be run alone.
        for (qsizetype column = 0; column < table.languages.size(); ++column)
            for (const TextTableRow& row : table.rows)
                if (row.arguments.isEmpty() && row.use.isEmpty())
                    QTest::addRow("%s %s", qPrintable(table.languages.at(column)), qPrintable(row.key))
                        << table.languages.at(column) << row.key << row.texts.at(column);
    }
    void fixedTexts() {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QString, text);
        const QMap<QString, QString> texts = textsByKey(lookupAppLocalizations(language));
        // Checked before the value is read, because QMap::value gives an empty string for a
        // missing key, and the failure would then not say that the key itself is absent.
        QVERIFY2(texts.contains(key), qPrintable(key));
        QCOMPARE(texts.value(key), text);
        Texts qmlTexts;
        qmlTexts.setLanguage(language);
        // Reads the text by property name, as a QML binding does. An unknown name gives an invalid
        // QVariant, which becomes an empty string and so differs from a text that is not empty.
        QCOMPARE(qmlTexts.property(qPrintable(key)).toString(), text);
    }

    // fixedTexts() lists exactly the table's rows without values, in its order, in each language.
    void fixedTextsComplete() {
        QStringList keys;
        for (const TextTableRow& row : TextTable::project().rows)
            if (row.arguments.isEmpty() && row.use.isEmpty())
                keys.append(row.key);
        for (const QString& language : AppLocalizations::supportedLocales()) {
            QStringList listed;
            for (const auto& [key, text] : lookupAppLocalizations(language).fixedTexts())
                listed.append(key);
            // Comparing lists checks order and number as well, so a key that is missing, repeated
            // or moved fails, which the comparison by key in fixedTexts would not show.
            QCOMPARE(listed, keys);
        }
    }

    // Every text with values that QML calls fills each placeholder %N with its own argument, in
    // each language: a value lands where the table puts it and no placeholder is left.
    void textsWithArguments_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("types");
        const TextTable table = TextTable::project();
        for (qsizetype column = 0; column < table.languages.size(); ++column)
            for (const TextTableRow& row : table.rows) {
                // Rows without arguments belong to fixedTexts, and rows with a use entry are left
                // out of both tests.
                if (row.arguments.isEmpty() || !row.use.isEmpty())
                    continue;
                QStringList types;
                for (const auto& argument : row.arguments)
                    types.append(argument.second);
                QTest::addRow("%s %s", qPrintable(table.languages.at(column)), qPrintable(row.key))
                    << table.languages.at(column) << row.key << row.texts.at(column) << types;
            }
    }
    void textsWithArguments() {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QString, pattern);
        QFETCH(QStringList, types);
        const AppLocalizations& l10n = lookupAppLocalizations(language);
        Texts texts;
        texts.setLanguage(language);
        // A value per argument that tells the arguments apart, and the text each one becomes.
        std::vector<QString> strings(types.size());
        // The vectors get their full size before the loop because a QGenericArgument keeps just a
        // pointer to its value. Growing one of them later would move the values and leave earlier
        // arguments pointing at freed memory.
        std::vector<int> ints(types.size());
        std::vector<qint64> longs(types.size());
        // This form of invokeMethod takes ten arguments, and the slots left at their default count
        // as not given. A row can therefore have at most ten values.
        std::vector<QGenericArgument> arguments(10);
        QStringList shown;
        for (qsizetype i = 0; i < types.size(); ++i) {
            const QString& type = types.at(i);
            if (type == u"string") {
                // The number in the text is the placeholder's own, so the first string is "<value
                // 1>". Swapped values would show up in the result.
                strings[i] = u"<value %1>"_s.arg(i + 1);
                arguments[i] = Q_ARG(QString, strings[i]);
                shown.append(strings[i]);
            } else if (type == u"int") {
                // Integers also differ by position: 40 for the first argument, 41 for the second.
                ints[i] = 40 + int(i);
                arguments[i] = Q_ARG(int, ints[i]);
                shown.append(QString::number(ints[i]));
            } else {
                // The remaining types are passed as qint64, starting at 125 and rising with the
                // position.
                longs[i] = 125 + i;
                arguments[i] = Q_ARG(qint64, longs[i]);
                // A duration is passed as a number but appears in the text in the short form of
                // the language, so the expected text needs the same conversion; other numbers
                // appear as plain digits.
                shown.append(type == u"duration" ? l10n.shortDuration(longs[i]) : QString::number(longs[i]));
            }
        }
        QString text;
        // The method is found by name and argument types, so the call returns false when Texts has
        // no invokable that matches the table's row. The direct connection runs it at once, which
        // means text is filled in when the call returns.
        QVERIFY2(QMetaObject::invokeMethod(&texts, qPrintable(key), Qt::DirectConnection,
                                           Q_RETURN_ARG(QString, text), arguments[0], arguments[1],
                                           arguments[2], arguments[3], arguments[4], arguments[5],
                                           arguments[6], arguments[7], arguments[8], arguments[9]),
                 qPrintable(key));
        // The expected text is built in one pass over the pattern, not with QString::arg, so it
        // does not depend on the code under test. For a pattern such as "Moving %1 (%2 of %3)"
        // with the types int, string, int it gives "Moving 40 (<value 2> of 42)".
        QString expected;
        qsizetype from = 0;
        // Follows the placeholder form of QString::arg: a percent sign, an optional L for
        // localized numbers, and one or two digits.
        const QRegularExpression placeholder(u"%L?(\\d{1,2})"_s);
        for (auto it = placeholder.globalMatch(pattern); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            expected += pattern.mid(from, match.capturedStart() - from);
            // Placeholders count from 1 and the list from 0. Reading by number allows a
            // translation to use the values in another order or to repeat one.
            expected += shown.at(match.captured(1).toInt() - 1);
            from = match.capturedEnd();
        }
        // Adds what follows the last placeholder, or the whole pattern when there is none.
        expected += pattern.mid(from);
        QCOMPARE(text, expected);
    }

    // The texts are made while the rows are built, so the test function itself has nothing left to
    // do but compare two strings.
    void textsWithValues_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("movingGame en") << en().movingGame(2, u"Alpha"_s, 5) << u"Moving 2 (Alpha of 5)"_s;
        QTest::newRow("movingGame pt") << pt().movingGame(2, u"Alpha"_s, 5) << u"Movendo 2 (Alpha de 5)"_s;
        QTest::newRow("downloadFailed en")
            << en().downloadFailed(u"Exception: x"_s) << u"Download failed: Exception: x"_s;
        QTest::newRow("downloadFailed pt")
            << pt().downloadFailed(u"Exception: x"_s) << u"Falha no download: Exception: x"_s;
        QTest::newRow("filterWithCount en")
            << en().filterWithCount(u"Installed"_s, 12) << u"Installed (12)"_s;
        QTest::newRow("filterWithCount pt")
            << pt().filterWithCount(u"Instalados"_s, 12) << u"Instalados (12)"_s;
        // A title that looks like placeholders must stay untouched. Filling in the values with one
        // arg call after another would put the 3 into the title's own "%1" and give "Moving 1 (3
        // %2 %3 of %3)".
        QTest::newRow("movingGame title with placeholders")
            << en().movingGame(1, u"%1 %2 %3"_s, 3) << u"Moving 1 (%1 %2 %3 of 3)"_s;
        QTest::newRow("movingFile en") << en().movingFile(u"data/a.pak"_s) << u"File: data/a.pak"_s;
        QTest::newRow("imageCacheSize en")
            << en().imageCacheSize(en().byteSize(12'345'678)) << u"Images kept on disk: 12.3 MB"_s;
        // The size arrives as finished text, so its decimal comma comes from byteSize and not from
        // the sentence around it.
        QTest::newRow("imageCacheSize pt")
            << pt().imageCacheSize(pt().byteSize(12'345'678)) << u"Imagens guardadas no disco: 12,3 MB"_s;
        QTest::newRow("launcherVersion en") << en().launcherVersion(u"1.4.0"_s) << u"Version 1.4.0"_s;
        QTest::newRow("launcherVersion pt") << pt().launcherVersion(u"1.4.0"_s) << u"Versão 1.4.0"_s;
        QTest::newRow("updateChannel en") << en().updateChannel(u"stable"_s) << u"Update channel: stable"_s;
        QTest::newRow("updateChannel pt")
            << pt().updateChannel(u"stable"_s) << u"Canal de atualização: stable"_s;
        QTest::newRow("launcherUpdateAvailable en")
            << en().launcherUpdateAvailable(u"2.0.1"_s)
            << u"Version 2.0.1 is available. It is installed when the launcher starts again."_s;
        QTest::newRow("launcherUpdateAvailable pt")
            << pt().launcherUpdateAvailable(u"2.0.1"_s)
            << u"A versão 2.0.1 está disponível. Ela será instalada quando o launcher for aberto novamente."_s;
        QTest::newRow("movingFile pt") << pt().movingFile(u"data/a.pak"_s) << u"Arquivo: data/a.pak"_s;
        QTest::newRow("clicksRemaining en 4") << en().clicksRemaining(4) << u"4 clicks remaining..."_s;
        QTest::newRow("clicksRemaining en 1") << en().clicksRemaining(1) << u"1 clicks remaining..."_s;
        QTest::newRow("clicksRemaining pt") << pt().clicksRemaining(3) << u"3 cliques restantes..."_s;
        QTest::newRow("errorOpeningFolder en")
            << en().errorOpeningFolder(u"Exception: x"_s) << u"Error opening folder: Exception: x"_s;
        QTest::newRow("errorOpeningFolder pt")
            << pt().errorOpeningFolder(u"Exception: x"_s) << u"Erro ao abrir pasta: Exception: x"_s;
        QTest::newRow("uninstallConfirmation en")
            << en().uninstallConfirmation(u"Alpha"_s)
            << u"Are you sure you want to uninstall \"Alpha\"? All files will be removed."_s;
        QTest::newRow("uninstallConfirmation pt")
            << pt().uninstallConfirmation(u"Alpha"_s)
            << u"Tem certeza que deseja desinstalar \"Alpha\"? Todos os arquivos serão removidos."_s;
        QTest::newRow("errorUninstalling en")
            << en().errorUninstalling(u"e %1"_s) << u"Error uninstalling: e %1"_s;
        QTest::newRow("errorUninstalling pt")
            << pt().errorUninstalling(u"e"_s) << u"Erro ao desinstalar: e"_s;
        QTest::newRow("couldNotOpenLink en") << en().couldNotOpenLink(u"e"_s) << u"Could not open link: e"_s;
        QTest::newRow("couldNotOpenLink pt")
            << pt().couldNotOpenLink(u"e"_s) << u"Não foi possível abrir o link: e"_s;
        QTest::newRow("errorLaunchingGame en") << en().errorLaunchingGame(u"Exception: no exe"_s)
                                               << u"Error launching game: Exception: no exe"_s;
        QTest::newRow("errorLaunchingGame pt") << pt().errorLaunchingGame(u"Exception: no exe"_s)
                                               << u"Erro ao iniciar o jogo: Exception: no exe"_s;
        QTest::newRow("couldNotOpenTrailer en")
            << en().couldNotOpenTrailer(u"e"_s) << u"Could not open trailer: e"_s;
        QTest::newRow("couldNotOpenTrailer pt")
            << pt().couldNotOpenTrailer(u"e"_s) << u"Não foi possível abrir o trailer: e"_s;
        QTest::newRow("videoTime en") << en().videoTime(u"0:05"_s, u"2:30"_s) << u"Elapsed 0:05 of 2:30"_s;
        QTest::newRow("videoTime pt") << pt().videoTime(u"0:05"_s, u"2:30"_s) << u"Decorrido 0:05 de 2:30"_s;
        QTest::newRow("daysAgo en") << en().daysAgo(3) << u"3 days ago"_s;
        QTest::newRow("daysAgo pt") << pt().daysAgo(3) << u"Há 3 dias"_s;
        QTest::newRow("errorLoadingPath")
            << pt().errorLoadingPath(u"e"_s) << u"Erro ao carregar caminho: e"_s;
        QTest::newRow("errorLoadingPath en") << en().errorLoadingPath(u"e"_s) << u"Error loading path: e"_s;
        QTest::newRow("failedToMoveGames") << pt().failedToMoveGames(u"e"_s) << u"Falha ao mover jogos: e"_s;
        QTest::newRow("failedToMoveGames en")
            << en().failedToMoveGames(u"e"_s) << u"Failed to move games: e"_s;
        QTest::newRow("filePercentage 0") << en().filePercentage(0.0) << u"0.0%"_s;
        // The argument is a fraction, shown as a percentage with one decimal: 0.4249 is 42.49,
        // which rounds to 42.5. The decimal separator stays a point in Portuguese too, unlike in
        // byteSize.
        QTest::newRow("filePercentage 42.5") << pt().filePercentage(0.4249) << u"42.5%"_s;
        QTest::newRow("filePercentage 1/3") << en().filePercentage(1.0 / 3.0) << u"33.3%"_s;
        // 99.996 rounds up, so "100.0%" can appear shortly before the work is finished.
        QTest::newRow("filePercentage almost all") << en().filePercentage(0.99996) << u"100.0%"_s;
        QTest::newRow("filePercentage all") << en().filePercentage(1.0) << u"100.0%"_s;
        QTest::newRow("stageProgress start")
            << en().stageProgress(en().downloading(), 0.0) << u"Downloading... 0%"_s;
        // Whole percents are rounded, not cut off: 0.426 is 42.6 and becomes 43.
        QTest::newRow("stageProgress rounds to nearest")
            << pt().stageProgress(pt().extracting(), 0.426) << u"Extraindo... 43%"_s;
        QTest::newRow("stageProgress rounds down")
            << en().stageProgress(en().waiting(), 0.424) << u"Waiting... 42%"_s;
        // 0.125 is exact in binary, so this is a true half: 12.5 goes up to 13, where rounding
        // halves to the even number would give 12.
        QTest::newRow("stageProgress half up")
            << en().stageProgress(en().waiting(), 0.125) << u"Waiting... 13%"_s;
        QTest::newRow("stageProgress done")
            << en().stageProgress(en().extracting(), 1.0) << u"Extracting... 100%"_s;
        QTest::newRow("mediaCounter") << pt().mediaCounter(2, 5) << u"2 / 5"_s;
    }
    void textsWithValues() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void releaseDate_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<std::optional<QDateTime>>("date");
        QTest::addColumn<QString>("text");
        const std::optional<QDateTime> march(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
        // An hour before midnight in UTC is already the 26th in zones east of it. The expected 25
        // shows that the date is taken as stored, without converting it to local time.
        const std::optional<QDateTime> december(QDateTime(QDate(2023, 12, 25), QTime(23, 0), Qt::UTC));
        QTest::newRow("en") << u"en"_s << march << u"01 Mar 2024"_s;
        QTest::newRow("pt") << u"pt"_s << march << u"01 de mar. de 2024"_s;
        QTest::newRow("en, date of a UTC time") << u"en"_s << december << u"25 Dec 2023"_s;
        QTest::newRow("pt, date of a UTC time") << u"pt"_s << december << u"25 de dez. de 2023"_s;
        QTest::newRow("en, none") << u"en"_s << std::optional<QDateTime>() << u"To be announced"_s;
        QTest::newRow("pt, none") << u"pt"_s << std::optional<QDateTime>() << u"A ser anunciado"_s;
        // A date that is present but invalid is treated like an absent one.
        QTest::newRow("pt, invalid") << u"pt"_s << std::optional(QDateTime()) << u"A ser anunciado"_s;
    }
    void releaseDate() {
        QFETCH(QString, language);
        QFETCH(std::optional<QDateTime>, date);
        QFETCH(QString, text);
        QCOMPARE(lookupAppLocalizations(language).formatReleaseDate(date), text);
    }

    void byteSize_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("en, bytes") << u"en"_s << qint64(512) << u"512 B"_s;
        // Units are steps of 1000, not 1024. Bytes and kilobytes are shown without decimals,
        // larger units with one: 730'400 bytes are 730.4 KB and read "730 KB".
        QTest::newRow("en, kilobytes") << u"en"_s << qint64(730'400) << u"730 KB"_s;
        QTest::newRow("en, megabytes") << u"en"_s << qint64(12'345'678) << u"12.3 MB"_s;
        QTest::newRow("pt, megabytes") << u"pt"_s << qint64(12'345'678) << u"12,3 MB"_s;
        QTest::newRow("en, gigabytes") << u"en"_s << qint64(1'500'000'000) << u"1.5 GB"_s;
        QTest::newRow("pt, gigabytes") << u"pt"_s << qint64(1'500'000'000) << u"1,5 GB"_s;
        // The unit has to be chosen with the rounding in mind: 999.999 KB would round to "1000
        // KB", so the text moves on to "1.0 MB".
        QTest::newRow("en, rounds up into the next unit") << u"en"_s << qint64(999'999) << u"1.0 MB"_s;
        // The same step one unit higher: 999.96 MB with one decimal would be 1000.0 MB, so it
        // becomes 1,0 GB.
        QTest::newRow("pt, rounds up into the next unit") << u"pt"_s << qint64(999'960'000) << u"1,0 GB"_s;
        // Gigabytes remain the unit above a thousand of them; the number gets the Portuguese
        // thousands point and decimal comma instead.
        QTest::newRow("pt, many gigabytes") << u"pt"_s << qint64(1'099'511'627'776) << u"1.099,5 GB"_s;
    }
    void byteSize() {
        QFETCH(QString, language);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(lookupAppLocalizations(language).byteSize(bytes), text);
    }

    void textsLanguage_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("signalCount");
        QTest::addColumn<QString>("play");
        QTest::addColumn<QString>("movingGame");
        QTest::newRow("pt to en") << u"pt"_s << u"en"_s << u"en"_s << 1 << u"PLAY"_s
                                  << u"Moving 2 (Alpha of 5)"_s;
        QTest::newRow("en to pt") << u"en"_s << u"pt"_s << u"pt"_s << 1 << u"JOGAR"_s
                                  << u"Movendo 2 (Alpha de 5)"_s;
        // The signal depends on the resolved language, not on the string passed in: en_GB resolves
        // to the en already in use, so nothing is announced and bindings are not evaluated again.
        QTest::newRow("en to en_GB: no change")
            << u"en"_s << u"en_GB"_s << u"en"_s << 0 << u"PLAY"_s << u"Moving 2 (Alpha of 5)"_s;
        QTest::newRow("pt to pt_BR: no change")
            << u"pt"_s << u"pt_BR"_s << u"pt"_s << 0 << u"JOGAR"_s << u"Movendo 2 (Alpha de 5)"_s;
        // An unsupported language does not keep the current one; it resolves to pt, which here is
        // a real change and sends one signal.
        QTest::newRow("en to es gives pt")
            << u"en"_s << u"es"_s << u"pt"_s << 1 << u"JOGAR"_s << u"Movendo 2 (Alpha de 5)"_s;
        QTest::newRow("pt to es: no change")
            << u"pt"_s << u"es"_s << u"pt"_s << 0 << u"JOGAR"_s << u"Movendo 2 (Alpha de 5)"_s;
        QTest::newRow("en to empty gives pt")
            << u"en"_s << QString() << u"pt"_s << 1 << u"JOGAR"_s << u"Movendo 2 (Alpha de 5)"_s;
    }
    void textsLanguage() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, language);
        QFETCH(int, signalCount);
        QFETCH(QString, play);
        QFETCH(QString, movingGame);
        Texts texts;
        texts.setLanguage(first);
        // Holds because the first languages in the rows are plain "en" or "pt"; a code with a
        // region would come back shortened.
        QCOMPARE(texts.language(), first);
        // The spy is created after the first setLanguage, so the count covers the second call
        // alone.
        QSignalSpy changed(&texts, &Texts::changed);
        texts.setLanguage(second);
        QCOMPARE(changed.size(), signalCount);
        QCOMPARE(texts.language(), language);
        QCOMPARE(texts.property("language").toString(), language);
        QCOMPARE(texts.property("play").toString(), play);
        QCOMPARE(texts.movingGame(2, u"Alpha"_s, 5), movingGame);
        // Compares addresses: Texts must refer to the shared instance of the language, not to a
        // copy or to the one used before.
        QCOMPARE(&texts.localizations(), &lookupAppLocalizations(language));
    }

    // A new Texts speaks Portuguese; it has a property for every fixed text of its language, which
    // tells bindings when the language changes, and its invokable texts follow the language.
    void textsServeTheLocalizations() {
        Texts texts;
        QCOMPARE(texts.language(), u"pt"_s);
        // English comes first because a new Texts is already Portuguese. This way both passes
        // really switch the language, and the second shows that switching back works.
        for (const QString& language : {u"en"_s, u"pt"_s}) {
            texts.setLanguage(language);
            const AppLocalizations& l10n = lookupAppLocalizations(language);
            for (const auto& [key, text] : l10n.fixedTexts()) {
                const QMetaObject& type = *texts.metaObject();
                // An unknown key gives index -1 and with it an invalid property, which the next
                // check reports by name.
                const QMetaProperty property = type.property(type.indexOfProperty(qPrintable(key)));
                QVERIFY2(property.isValid(), qPrintable(key));
                QCOMPARE(property.notifySignal(), QMetaMethod::fromSignal(&Texts::changed));
                QCOMPARE(property.read(&texts).toString(), text);
            }
            QCOMPARE(texts.clicksRemaining(2), l10n.clicksRemaining(2));
            QCOMPARE(texts.daysAgo(5), l10n.daysAgo(5));
            QCOMPARE(texts.uninstallConfirmation(u"B"_s), l10n.uninstallConfirmation(u"B"_s));
            QCOMPARE(texts.filePercentage(0.5), u"50.0%"_s);
            // An empty QVariant stands for a missing date and gives the text for an unannounced
            // game.
            QCOMPARE(texts.formatReleaseDate(QVariant()), l10n.toBeAnnounced());
            // A plain QDate is accepted as well and reads the same as midnight of that day.
            QCOMPARE(texts.formatReleaseDate(QVariant(QDate(2024, 3, 1))),
                     l10n.formatReleaseDate(QDateTime(QDate(2024, 3, 1), QTime(0, 0))));
        }
    }
};

// Runs on a QCoreApplication, so the texts, including the object made for QML, are tested without
// a display.
QTEST_GUILESS_MAIN(LocalizationTest)
#include "test_localization.moc"
