#pragma once

#include <QObject>

// A std::unique_ptr deleter that deletes through the event loop: for objects that may be released
// from inside their own signal or event handling (network replies, players, workers).
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};
