#pragma once

#include "state/asyncvalue.h"
#include "state/container.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <type_traits>

namespace state {

template <typename T> struct IsAsyncValue : std::false_type {};
template <typename T> struct IsAsyncValue<AsyncValue<T>> : std::true_type {};

// Makes one cell visible to QML: `value` follows the cell, `valueChanged` tells the view to
// re-render. For an asynchronous cell `loading`, `refreshing` and `errorText` follow its
// condition, and `value` holds the current or previous value.
class CellBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value NOTIFY valueChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY valueChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY valueChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY valueChanged)
public:
    // `toVariant` turns the cell's value (for an asynchronous cell, its inner value) into what
    // QML sees.
    template <typename Handle, typename ToVariant>
    static CellBridge* create(Container& container, const Handle& handle, ToVariant toVariant,
                              QObject* parent) {
        auto* bridge = new CellBridge(parent);
        bridge->m_subscription = container.listen(
            handle, [bridge, toVariant](const auto& value) { bridge->update(value, toVariant); }, true);
        return bridge;
    }

    QVariant value() const { return m_value; }
    bool loading() const { return m_loading; }
    bool refreshing() const { return m_refreshing; }
    QString errorText() const { return m_errorText; }

Q_SIGNALS:
    void valueChanged();

private:
    explicit CellBridge(QObject* parent)
        : QObject(parent) {}

    template <typename V, typename ToVariant> void update(const V& value, const ToVariant& toVariant) {
        if constexpr (IsAsyncValue<V>::value) {
            m_loading = value.isLoading();
            m_refreshing = value.isRefreshing();
            m_errorText = value.hasError() ? value.error().text : QString();
            m_value = value.hasValue() ? toVariant(value.value()) : QVariant();
        } else {
            m_value = toVariant(value);
        }
        Q_EMIT valueChanged();
    }

    Subscription m_subscription;
    QVariant m_value;
    bool m_loading = false;
    bool m_refreshing = false;
    QString m_errorText;
};

} // namespace state
