#include "platform/toolkittranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>

ToolkitTranslations::ToolkitTranslations() = default;

ToolkitTranslations::~ToolkitTranslations() {
    removeAll();
}

bool ToolkitTranslations::setLanguage(const QString& languageCode) {
    removeAll();
    if (languageCode != QStringLiteral("pt"))
        return languageCode == QStringLiteral("en");
    // A deployed program carries its catalogues in "translations" beside it; a development build
    // finds them where Qt keeps them.
    const QStringList folders{QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    bool any = false;
    for (const QString& catalogue : {QStringLiteral("qtbase_pt_BR"), QStringLiteral("qtdeclarative_pt_BR")}) {
        auto translator = std::make_unique<QTranslator>();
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
    return any;
}

void ToolkitTranslations::removeAll() {
    for (const std::unique_ptr<QTranslator>& translator : m_installed)
        QCoreApplication::removeTranslator(translator.get());
    m_installed.clear();
}
