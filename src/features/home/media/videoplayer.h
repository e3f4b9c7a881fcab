#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// A video player as the cover preview drives it: created, set up and opened asynchronously (each
// operation finishes when the player has applied it, or fails with an exception), then told to
// play, pause or seek, and finally disposed by its owner. The playback state it reports drives the
// on-screen controls. Operations still pending when the player is disposed fail.
class VideoPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Players are created by MediaPreviewController")
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)

public:
    using QObject::QObject;

    // Brings up the player itself.
    virtual QCoro::Task<> create() = 0;
    // Sets the volume in percent (0 is silent).
    virtual QCoro::Task<> setVolume(int percent) = 0;
    // Makes the opened media repeat endlessly (or not).
    virtual QCoro::Task<> setLoop(bool loop) = 0;
    // Opens a media address, playing at once when `play` is true (paused on its first frame
    // otherwise); finishes once the media is loaded, fails when it cannot be.
    virtual QCoro::Task<> open(QString url, bool play) = 0;

    Q_INVOKABLE virtual void play() = 0;
    Q_INVOKABLE virtual void pause() = 0;
    Q_INVOKABLE virtual void seek(double seconds) = 0;

    // Releases the player; calling it again does nothing. The object itself stays valid until its
    // owner deletes it.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    bool playing() const { return m_playing; }
    double position() const { return m_position; }
    double duration() const { return m_duration; }

Q_SIGNALS:
    void playingChanged();
    void positionChanged();
    void durationChanged();

protected:
    // Releases what the player holds and fails its pending operations; called once, by dispose().
    virtual void onDispose() = 0;

    void setPlaying(bool playing);
    void setPosition(double seconds);
    void setDuration(double seconds);

private:
    bool m_playing = false;
    double m_position = 0;
    double m_duration = 0;
    bool m_disposed = false;
};
