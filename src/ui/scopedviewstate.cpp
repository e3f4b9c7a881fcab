/*
 * Calls start at completion, even without a scope, and at each later scope change.
 */
#include "ui/scopedviewstate.h"

void ScopedViewState::setScope(AppScope* scope) {
    if (m_scope == scope)
        return;
    m_scope = scope;
    Q_EMIT scopeChanged();
    if (m_complete)
        start();
}

void ScopedViewState::componentComplete() {
    m_complete = true;
    start();
}
