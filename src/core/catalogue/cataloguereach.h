#pragma once

#include <QObject>

#include <optional>

// Whether the last fetch of the catalogue reached the content server, or the stored copy stood in
// for it. The connectivity cell reads it beside the system's network monitor, which may report a
// connection while the content server cannot be reached (or report nothing at all).
class CatalogueReach : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The outcome of a fetch that gave a catalogue: from the server, or the stored copy.
    void note(bool reachedServer);
    // Unknown until a fetch gave a catalogue.
    std::optional<bool> reachedServer() const { return m_reachedServer; }

Q_SIGNALS:
    void changed();

private:
    std::optional<bool> m_reachedServer;
};
