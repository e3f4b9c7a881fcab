#pragma once

#include "state/container.h"
#include "ui/appscope.h"
#include "ui/transientmessages.h"

#include <QByteArray>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <vector>

// One view of the launcher in a window, as the window tests meet it: the cells with the test's
// overrides, the transient messages and the application scope over them, an engine that imports
// the views' modules with that scope installed, and either a window of its own with the launcher's
// dark background that one view goes into, or the launcher's own main window. It goes in the
// reverse order, the view first.
//
//     ViewWindow ui({.overrides = {...}, .language = u"pt"_s, .size = {360, 760}});
//     QVERIFY(ui.show() && ui.load(QUrl(u"qrc:/Pavlora/Home/MetadataSection.qml"_s)) && ui.activate());
class ViewWindow {
public:
    struct Setup {
        std::vector<state::Override> overrides{};
        // The language the texts are shown in; none leaves them to whoever follows the cell.
        QString language{};
        QSize size{720, 760};
    };

    explicit ViewWindow(Setup setup);
    ~ViewWindow();
    ViewWindow(const ViewWindow&) = delete;
    ViewWindow& operator=(const ViewWindow&) = delete;

    // The launcher's main window (Main.qml, as the program loads it) is the window from now on.
    bool loadMain();
    // The window is shown and has been drawn: without the main window, one of its own that the
    // view goes into.
    bool show();
    // The view made from `url` (or from `qml` there) with `properties`, inside the window; false,
    // with the engine's errors logged, when it cannot be made.
    bool load(const QUrl& url, const QVariantMap& properties = {});
    bool load(const QByteArray& qml, const QUrl& url);
    // The window is the active one, where the keys go.
    bool activate();

    // The launcher's Material style, dark, with its accent, for every window of this process.
    static void useLauncherStyle();

    state::Container& container() const { return *m_container; }
    TransientMessages& messages() const { return *m_messages; }
    AppScope& scope() const { return *m_scope; }
    QQmlApplicationEngine& engine() const { return *m_engine; }
    QQuickWindow& window() const { return *m_window; }
    QQuickItem* view() const { return m_view.get(); }
    // The item of the window with that object name, or null.
    QQuickItem* item(const QString& objectName) const;

private:
    bool take(QObject* created, const QString& errors);

    std::unique_ptr<TransientMessages> m_messages;
    std::unique_ptr<state::Container> m_container;
    std::unique_ptr<AppScope> m_scope;
    QSize m_size;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_ownWindow;
    QQuickWindow* m_window = nullptr;
    std::unique_ptr<QQuickItem> m_view;
};
