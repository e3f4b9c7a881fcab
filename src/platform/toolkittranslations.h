#pragma once

#include <QString>
#include <QTranslator>

#include <memory>
#include <vector>

// The toolkit's own texts (the buttons and labels of its dialogs, such as the folder picker's
// "Open" and "Cancel") in the interface language, so that a dialog of the toolkit does not speak
// English inside a Portuguese window. English needs nothing; Portuguese loads Qt's Brazilian
// catalogues from beside the program or from Qt's own translation folder.
class ToolkitTranslations {
public:
    ToolkitTranslations();
    ~ToolkitTranslations();
    ToolkitTranslations(const ToolkitTranslations&) = delete;
    ToolkitTranslations& operator=(const ToolkitTranslations&) = delete;

    // "en" or "pt"; a language without catalogues leaves the toolkit in English. True when the
    // toolkit now speaks the language.
    bool setLanguage(const QString& languageCode);

private:
    void removeAll();

    std::vector<std::unique_ptr<QTranslator>> m_installed;
};
