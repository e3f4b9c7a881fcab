#pragma once

#include "platform/windowplacement.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// The launcher's one window as the shell sees it: shown, hidden, focused and destroyed on request,
// and telling when the user asks to close it (in prevent-close mode the window then stays) and when
// it gains the input focus.
class WindowManager : public QObject {
    Q_OBJECT

public:
    // What the first instance asks of its window once it is ready.
    struct Options {
        QSize size;
        bool centred = true;
        QSize minimumSize;
        QString title;
        // Where the player left the window last time, when it still fits a screen: it then takes
        // the place of `size` and `centred`.
        std::optional<WindowPlacement> placement;
    };

    using QObject::QObject;

    virtual void ensureInitialized() = 0;
    // With prevent-close on, the close button only emits closeRequested.
    virtual void setPreventClose(bool prevent) = 0;
    // Applies the options when the window is ready, then runs `whenReady`.
    virtual void waitUntilReadyToShow(Options options, std::function<void()> whenReady) = 0;
    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> hide() = 0;
    virtual QCoro::Task<> focus() = 0;
    virtual QCoro::Task<bool> isVisible() = 0;
    // Closes the window for good, which ends the program.
    virtual QCoro::Task<> destroy() = 0;

    // The options of the first window on a display: 70 % × 80 % of the visible area (the full
    // size when no visible area is reported), centred, at least 896 × 504.
    static Options firstWindowOptions(std::optional<QRect> availableArea, QRect fullArea);

Q_SIGNALS:
    void closeRequested();
    void focused();
};
