#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// Where the window was when the player last left it: its normal geometry (the area inside its
// frame, also while maximised) and whether it was maximised. Kept in the preference store as a small
// JSON object; what is read back is outside input, so anything damaged, out of range or no longer
// fitting a screen is refused and the first-start placement is used instead.
struct WindowPlacement {
    QRect geometry;
    bool maximized = false;

    bool operator==(const WindowPlacement&) const = default;

    // The stored text, or none when it is not a whole, sane placement.
    static std::optional<WindowPlacement> fromText(const QString& text);
    QString toText() const;

    // `stored` when its geometry is at least `minimum` and lies whole inside one of the screens'
    // available areas; none otherwise.
    static std::optional<WindowPlacement> fitting(const std::optional<WindowPlacement>& stored,
                                                  const QList<QRect>& availableAreas, QSize minimum);

    // Longer stored texts are refused unread.
    static constexpr qsizetype maxTextLength = 512;
    // Coordinates beyond this are no screen's.
    static constexpr int maxCoordinate = 100'000;
};
