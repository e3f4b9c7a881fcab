#pragma once

#include "platform/sharedpreferences.h"
#include "platform/windowplacement.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <optional>

// Keeps the window's placement in the preference store as the player moves, resizes and
// maximises it: a change is stored once the window has rested for a moment, and storeNow() stores
// the last one at the end of the program. The store replaces its file atomically, so a crash
// leaves the placement before or after a change, never a mix.
class WindowPlacementRecorder : public QObject {
    Q_OBJECT

public:
    // `known`: the placement the window was given from the store, if any.
    WindowPlacementRecorder(QWindow& window, OpenSharedPreferences openPreferences,
                            std::optional<WindowPlacement> known, QObject* parent = nullptr);

    // Hands the last placement to the store at once, if it is not stored yet.
    void storeNow();

    static constexpr std::chrono::milliseconds restDelay{400};

private:
    void noteChange();

    QPointer<QWindow> m_window;
    OpenSharedPreferences m_openPreferences;
    QTimer m_rest;
    // The last normal geometry: a maximised window keeps the one it goes back to.
    std::optional<QRect> m_normalGeometry;
    bool m_shown = false;
    std::optional<WindowPlacement> m_stored;
};
