#pragma once

#include "ui/appscope.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

// The common ground of the C++ state behind a view: it is given the application scope from QML
// (`scope: app`) and starts once both the scope is there and the QML item is complete. `start` is
// called each time either happens after the other; the derived state starts only once.
class ScopedViewState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    Q_PROPERTY(AppScope* scope READ scope WRITE setScope NOTIFY scopeChanged)

public:
    explicit ScopedViewState(QObject* parent = nullptr)
        : QObject(parent) {}

    AppScope* scope() const { return m_scope; }
    void setScope(AppScope* scope);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void scopeChanged();

protected:
    virtual void start() = 0;

    QPointer<AppScope> m_scope;

private:
    bool m_complete = false;
};
