/*
 * Builds the surroundings a view needs, in dependency order: messages and container, the scope
 * over them, then an engine with that scope installed. Next comes a window, from loadMain() or
 * made by show(), and load() puts a view into it. Both load() overloads end in take(), which needs
 * that window to exist already.
 */
#include "viewwindow.h"

#include "quickitems.h"

#include "ui/texts.h"
#include "ui/viewimportpath.h"

#include <QColor>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QTest>

using namespace Qt::StringLiterals;

ViewWindow::ViewWindow(Setup setup)
    : m_messages(std::make_unique<TransientMessages>())
    , m_container(std::make_unique<state::Container>(std::move(setup.overrides)))
    , m_scope(std::make_unique<AppScope>(*m_container, *m_messages, nullptr))
    , m_size(setup.size)
    , m_engine(std::make_unique<QQmlApplicationEngine>()) {
    if (!setup.language.isEmpty())
        m_scope->texts()->setLanguage(setup.language);
    addViewImportPath(*m_engine);
    AppScope::install(*m_engine, *m_scope);
}

// The view goes before the window that shows it and the engine that created it. m_window only
// borrows, from m_ownWindow or from the engine's root objects, so it is cleared before the engine
// goes.
ViewWindow::~ViewWindow() {
    m_view.reset();
    m_ownWindow.reset();
    m_window = nullptr;
    m_engine.reset();
    // Players and replies go through deleteLater: they go while the scope they reach is still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_scope.reset();
    m_container.reset();
    m_messages.reset();
}

bool ViewWindow::loadMain() {
    m_engine->load(QUrl(u"qrc:/Pavlora/Main.qml"_s));
    if (m_engine->rootObjects().isEmpty())
        return false;
    m_window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().first());
    if (!m_window)
        return false;
    m_window->resize(m_size);
    return true;
}

bool ViewWindow::show() {
    // After loadMain() the window is already set, and no second one is made.
    if (!m_window) {
        m_ownWindow = std::make_unique<QQuickWindow>();
        m_ownWindow->resize(m_size);
        m_ownWindow->setColor(QColor(0x1E, 0x1E, 0x1E));
        m_window = m_ownWindow.get();
    }
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window);
}

bool ViewWindow::load(const QUrl& url, const QVariantMap& properties) {
    QQmlComponent component(m_engine.get(), url);
    return take(component.createWithInitialProperties(properties), component.errorString());
}

// `url` is what relative imports and paths inside `qml` resolve against.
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
    // The cast gives null for an object that is not an item; nothing owns that object yet, so it
    // is deleted here.
    m_view.reset(qobject_cast<QQuickItem*>(created));
    if (!m_view) {
        delete created;
        return false;
    }
    // This sets the visual parent only; m_view stays the owner.
    m_view->setParentItem(m_window->contentItem());
    return true;
}

bool ViewWindow::activate() {
    m_window->requestActivate();
    return QTest::qWaitForWindowActive(m_window);
}

// Qt Quick Controls reads these variables when it picks its style, so the call has to come before
// the first view that uses controls.
void ViewWindow::useLauncherStyle() {
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    qputenv("QT_QUICK_CONTROLS_MATERIAL_ACCENT", "#2196F3");
}

QQuickItem* ViewWindow::item(const QString& objectName) const {
    return QuickItems::findItem(m_window->contentItem(), objectName);
}
