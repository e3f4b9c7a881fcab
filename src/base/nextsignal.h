#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>

// Awaits the next emission of a signal without taking its arguments. Unlike awaiting a signal
// through QCoro, this is safe for Qt's private signals (those with a QPrivateSignal argument,
// such as QProcess::stateChanged), whose argument Qt passes as a null reference.
// The coroutine resumes on the sender's next turn of the event loop after the emission.
// Keep the waiter in a variable of its own and `co_await` that variable.
template <typename Sender, typename Signal> class NextSignal {
public:
    NextSignal(Sender* sender, Signal signal)
        : m_sender(sender)
        , m_signal(signal) {}
    ~NextSignal() { QObject::disconnect(m_connection); }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        m_connection = QObject::connect(m_sender, m_signal, m_sender, [this, handle]() {
            QObject::disconnect(m_connection);
            // Resume once the emission is over, so that whatever the sender does right after
            // emitting (other signals, state) has happened when the coroutine looks.
            QMetaObject::invokeMethod(
                m_sender, [handle]() { handle.resume(); }, Qt::QueuedConnection);
        });
    }
    void await_resume() const noexcept {}

private:
    Sender* m_sender;
    Signal m_signal;
    QMetaObject::Connection m_connection;
};
