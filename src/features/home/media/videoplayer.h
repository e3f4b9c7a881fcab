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
    // The volume in percent and whether the sound is off, as the player itself reports them.
    Q_PROPERTY(int volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
    // Elapsed and total time as the controls show them: "0:05 / 2:30".
    Q_PROPERTY(QString timeText READ timeText NOTIFY timeTextChanged)

public:
    using QObject::QObject;

    // Brings up the player itself.
    virtual QCoro::Task<> create() = 0;
    // Sets the volume in percent (0 is silent).
    virtual QCoro::Task<> setVolume(int percent) = 0;
    // Plays the media's sound too, at `percent` and muted or not; without it a player is silent.
    virtual QCoro::Task<> setSound(int percent, bool muted) = 0;
    // Makes the opened media repeat endlessly (or not).
    virtual QCoro::Task<> setLoop(bool loop) = 0;
    // Opens a media address, playing at once when `play` is true (paused on its first frame
    // otherwise); finishes once the media is loaded, fails when it cannot be.
    virtual QCoro::Task<> open(QString url, bool play) = 0;

    Q_INVOKABLE virtual void play() = 0;
    Q_INVOKABLE virtual void pause() = 0;
    Q_INVOKABLE virtual void seek(double seconds) = 0;
    // Changes the volume (in percent) or the mute of a player that plays sound.
    Q_INVOKABLE virtual void changeVolume(int percent) = 0;
    Q_INVOKABLE virtual void changeMuted(bool muted) = 0;

    // Releases the player; calling it again does nothing. The object itself stays valid until its
    // owner deletes it.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    bool playing() const { return m_playing; }
    double position() const { return m_position; }
    double duration() const { return m_duration; }
    int volume() const { return m_volume; }
    bool muted() const { return m_muted; }
    QString timeText() const;
    // A time as the controls show it: minutes and seconds ("2:05"), hours in front from an hour
    // on ("1:02:05"); below zero and unknown times read as 0:00.
    Q_INVOKABLE static QString formatTime(double seconds);

Q_SIGNALS:
    void playingChanged();
    void positionChanged();
    void durationChanged();
    void volumeChanged();
    void mutedChanged();
    void timeTextChanged();

protected:
    // Releases what the player holds and fails its pending operations; called once, by dispose().
    virtual void onDispose() = 0;

    void setPlaying(bool playing);
    void setPosition(double seconds);
    void setDuration(double seconds);
    void setReportedVolume(int percent);
    void setReportedMuted(bool muted);

private:
    bool m_playing = false;
    double m_position = 0;
    double m_duration = 0;
    int m_volume = 100;
    bool m_muted = false;
    bool m_disposed = false;
};
