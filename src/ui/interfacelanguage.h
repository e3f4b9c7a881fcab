#pragma once

#include "platform/toolkittranslations.h"
#include "state/container.h"

class QQmlEngine;
class Texts;

// Keeps a window's texts in the interface language: the text table's, the toolkit's own (its
// dialogs) and every binding of the engine follow languageCodeProvider at once, without a restart.
class InterfaceLanguage {
public:
    // Sets the current language now and follows every later change; `texts` and `engine` outlive
    // this object.
    InterfaceLanguage(state::Container& container, Texts& texts, QQmlEngine& engine);

private:
    void apply(const QString& code, bool retranslate);

    Texts& m_texts;
    QQmlEngine& m_engine;
    ToolkitTranslations m_toolkit;
    state::Subscription m_subscription;
};
