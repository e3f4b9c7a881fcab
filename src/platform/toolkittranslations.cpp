/*
 * Installs Qt's own Brazilian Portuguese texts in the application, or takes them out again. Each
 * language change starts from a clean slate, and the object owns the translators for as long as
 * they are installed.
 */
#include "platform/toolkittranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>

using namespace Qt::StringLiterals;

ToolkitTranslations::ToolkitTranslations() = default;

ToolkitTranslations::~ToolkitTranslations() {
    removeAll();
}

bool ToolkitTranslations::setLanguage(const QString& languageCode) {
    // Comes before the language check, so English or an unsupported code also drops the earlier
    // catalogues.
    removeAll();
    // Qt's built-in texts are English, so "en" succeeds without a catalogue.
    if (languageCode != u"pt"_s)
        return languageCode == u"en"_s;
    // A deployed program carries its catalogues in "translations" beside it; a development build
    // finds them where Qt keeps them.
    const QStringList folders{QCoreApplication::applicationDirPath() + u"/translations"_s,
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    bool any = false;
    for (const QString& catalogue : {u"qtbase_pt_BR"_s, u"qtdeclarative_pt_BR"_s}) {
        auto translator = std::make_unique<QTranslator>();
        // The first folder that has the catalogue wins.
        for (const QString& folder : folders) {
            if (translator->load(catalogue, folder))
                break;
        }
        if (translator->isEmpty())
            continue;
        QCoreApplication::installTranslator(translator.get());
        m_installed.push_back(std::move(translator));
        any = true;
    }
    // One loaded catalogue is enough for success.
    return any;
}

void ToolkitTranslations::removeAll() {
    // The application keeps plain pointers, so they are unregistered before clear() destroys the
    // translators.
    for (const std::unique_ptr<QTranslator>& translator : m_installed)
        QCoreApplication::removeTranslator(translator.get());
    m_installed.clear();
}
