#include "viewwindow.h"

#include "quickitems.h"

#include "ui/texts.h"
#include "ui/viewimportpath.h"

#include <QColor>
#include <QQmlComponent>
#include <QTest>

ViewWindow::ViewWindow(Setup setup)
    : m_messages(std::make_unique<TransientMessages>())
    , m_container(std::make_unique<state::Container>(std::move(setup.overrides)))
    , m_scope(std::make_unique<AppScope>(*m_container, *m_messages, nullptr))
    , m_engine(std::make_unique<QQmlEngine>()) {
    if (!setup.language.isEmpty())
        m_scope->texts()->setLanguage(setup.language);
    addViewImportPath(*m_engine);
    AppScope::install(*m_engine, *m_scope);
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(setup.size);
    m_window->setColor(QColor(0x1E, 0x1E, 0x1E));
}

ViewWindow::~ViewWindow() {
    m_view.reset();
    m_window.reset();
    m_engine.reset();
    m_scope.reset();
    m_container.reset();
    m_messages.reset();
}

bool ViewWindow::show() {
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window.get());
}

bool ViewWindow::load(const QUrl& url, const QVariantMap& properties) {
    QQmlComponent component(m_engine.get(), url);
    return take(component.createWithInitialProperties(properties), component.errorString());
}

bool ViewWindow::load(const QByteArray& qml, const QUrl& url) {
    QQmlComponent component(m_engine.get());
    component.setData(qml, url);
    return take(component.create(), component.errorString());
}

bool ViewWindow::take(QObject* created, const QString& errors) {
    if (!created) {
        qWarning().noquote() << errors;
        return false;
    }
    m_view.reset(qobject_cast<QQuickItem*>(created));
    if (!m_view) {
        delete created;
        return false;
    }
    m_view->setParentItem(m_window->contentItem());
    return true;
}

bool ViewWindow::activate() {
    m_window->requestActivate();
    return QTest::qWaitForWindowActive(m_window.get());
}

void ViewWindow::useLauncherStyle() {
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    qputenv("QT_QUICK_CONTROLS_MATERIAL_ACCENT", "#2196F3");
}

QQuickItem* ViewWindow::item(const QString& objectName) const {
    return QuickItems::findItem(m_window->contentItem(), objectName);
}
