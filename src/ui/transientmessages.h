#pragma once

#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// The window's transient messages: one at a time at the bottom of the window, each for a few
// seconds, queued one after another. A failure shows on a red accent, a success on a green one.
class TransientMessages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the application")
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(Kind kind READ kind NOTIFY currentChanged)
    // A smaller line below the text: the technical text of a failure the text says plainly.
    Q_PROPERTY(QString detail READ detail NOTIFY currentChanged)

public:
    enum class Kind { Neutral, Error, Success };
    Q_ENUM(Kind)

    static constexpr int defaultDurationMs = 4000;
    static constexpr int failureDurationMs = 7000;

    explicit TransientMessages(QObject* parent = nullptr);

    // Queues a message; it shows once every message before it has gone.
    Q_INVOKABLE void show(const QString& text, Kind kind = Kind::Neutral, int durationMs = defaultDurationMs);
    void showError(const QString& text, int durationMs = defaultDurationMs) {
        show(text, Kind::Error, durationMs);
    }
    void showSuccess(const QString& text, int durationMs = defaultDurationMs) {
        show(text, Kind::Success, durationMs);
    }
    // A failure: a plain sentence of what happened and what to do, with the technical text as a
    // detail line below it; shown a little longer, since there are two lines to read.
    void showFailure(const QString& sentence, const QString& detail, Kind kind = Kind::Error);
    // Ends the message on show now (the next one follows).
    Q_INVOKABLE void dismiss();

    bool showing() const { return m_current.has_value(); }
    QString text() const { return m_current ? m_current->text : QString(); }
    Kind kind() const { return m_current ? m_current->kind : Kind::Neutral; }
    QString detail() const { return m_current ? m_current->detail : QString(); }
    // Messages waiting behind the current one.
    qsizetype pending() const { return m_queue.size(); }

Q_SIGNALS:
    void currentChanged();

private:
    struct Message {
        QString text;
        Kind kind;
        int durationMs;
        QString detail;
    };
    void next();

    std::optional<Message> m_current;
    QQueue<Message> m_queue;
    QTimer m_timer;
};
