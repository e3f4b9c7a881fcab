#pragma once

#include "ui/scopedviewstate.h"

#include "state/container.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The settings section on the download speed: the limits to choose from ("No limit" first, then
// speeds), the one stored, and the change, stored and applied to a running download at once.
class DownloadSpeedLimitState : public ScopedViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList choices READ choices NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)

public:
    // The limits offered, in bytes per second; 0 is none.
    static const QList<qint64>& limits();

    explicit DownloadSpeedLimitState(QObject* parent = nullptr);

    QStringList choices() const { return m_choices; }
    int currentIndex() const { return m_currentIndex; }

    // Applies the limit at `index` to the downloads and stores it.
    Q_INVOKABLE void choose(int index);

    // The choice shown for a stored limit: its own, else the largest offered below it (none when
    // it is below them all).
    static int indexFor(qint64 bytesPerSecond);

Q_SIGNALS:
    void changed();

private:
    void start() override;
    QCoro::Task<> load();
    QCoro::Task<> store(qint64 bytesPerSecond);
    void updateChoices();

    bool m_started = false;
    QStringList m_choices;
    int m_currentIndex = 0;
    state::Subscription m_language;
};
