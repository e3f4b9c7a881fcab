#include "ui/interfacelanguage.h"

#include "core/catalogue/catalogueproviders.h"
#include "ui/texts.h"

#include <QQmlEngine>

InterfaceLanguage::InterfaceLanguage(state::Container& container, Texts& texts, QQmlEngine& engine)
    : m_texts(texts)
    , m_engine(engine) {
    apply(container.read(languageCodeProvider), false);
    m_subscription =
        container.listen(languageCodeProvider, [this](const QString& code) { apply(code, true); });
}

void InterfaceLanguage::apply(const QString& code, bool retranslate) {
    m_texts.setLanguage(code);
    m_toolkit.setLanguage(code);
    // The toolkit's own texts are bound through qsTr, which only a retranslation refreshes.
    if (retranslate)
        m_engine.retranslate();
}
