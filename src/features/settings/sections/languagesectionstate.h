#pragma once

#include "ui/scopedviewstate.h"

#include "state/container.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <vector>

// The settings page's language section: System, English or Portuguese, applied to the whole
// window at once (and to the catalogue) and stored for the next start.
class LanguageSectionState : public ScopedViewState {
    Q_OBJECT
    QML_ELEMENT
    // 0 System, 1 English, 2 Portuguese.
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)

public:
    using ScopedViewState::ScopedViewState;

    int languageIndex() const;
    Q_INVOKABLE void chooseLanguage(int index);

Q_SIGNALS:
    void changed();

private:
    void start() override;

    bool m_started = false;
    std::vector<state::Subscription> m_subscriptions;
};
