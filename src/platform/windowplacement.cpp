/*
 * Converts a window placement to and from compact JSON and checks it against the current screens.
 * Reading is strict: one missing or malformed field refuses the whole text, so no partly filled
 * placement comes out. fitting() is a separate step because a well-formed placement may still
 * belong to a screen that is gone.
 */
#include "platform/windowplacement.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A whole number within ±maxCoordinate, or none.
std::optional<int> coordinate(const QJsonValue& value) {
    // A missing key arrives as an undefined value and ends here, as does a number written as a
    // string.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Refuses 12.5, and checks the range before the cast, which is undefined for a double that int
    // cannot hold.
    if (!std::isfinite(number) || std::floor(number) != number ||
        std::abs(number) > WindowPlacement::maxCoordinate)
        return std::nullopt;
    return static_cast<int>(number);
}

} // namespace

std::optional<WindowPlacement> WindowPlacement::fromText(const QString& text) {
    if (text.size() > maxTextLength)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Text that fails to parse gives a null document, which is no object either.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const std::optional<int> x = coordinate(object.value(u"x"_s));
    const std::optional<int> y = coordinate(object.value(u"y"_s));
    const std::optional<int> width = coordinate(object.value(u"width"_s));
    const std::optional<int> height = coordinate(object.value(u"height"_s));
    const QJsonValue maximized = object.value(u"maximized"_s);
    // Negative positions are valid, such as x = -1920 on a screen to the left; only the size must
    // be positive.
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0 || !maximized.isBool())
        return std::nullopt;
    return WindowPlacement{QRect(*x, *y, *width, *height), maximized.toBool()};
}

QString WindowPlacement::toText() const {
    const QJsonObject object{{u"x"_s, geometry.x()},
                             {u"y"_s, geometry.y()},
                             {u"width"_s, geometry.width()},
                             {u"height"_s, geometry.height()},
                             {u"maximized"_s, maximized}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<WindowPlacement> WindowPlacement::fitting(const std::optional<WindowPlacement>& stored,
                                                        const QList<QRect>& availableAreas, QSize minimum) {
    if (!stored || stored->geometry.width() < minimum.width() || stored->geometry.height() < minimum.height())
        return std::nullopt;
    for (const QRect& area : availableAreas) {
        // One area must hold it all: at x = 1000 with width 1000 it overruns an area 1920 wide
        // starting at 0, and a window spanning two screens is refused too.
        if (area.contains(stored->geometry))
            return stored;
    }
    return std::nullopt;
}
