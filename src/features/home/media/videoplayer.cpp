/*
 * Holds the playback state that subclasses report, signalling only when a value differs.
 */
#include "features/home/media/videoplayer.h"

void VideoPlayer::dispose() {
    if (m_disposed)
        return;
    // Set first, so a dispose() made from within onDispose() returns at once.
    m_disposed = true;
    onDispose();
}

void VideoPlayer::setPlaying(bool playing) {
    if (m_playing == playing)
        return;
    // Stored before the signal, so slots read the new value.
    m_playing = playing;
    Q_EMIT playingChanged();
}

void VideoPlayer::setPosition(double seconds) {
    if (m_position == seconds)
        return;
    m_position = seconds;
    Q_EMIT positionChanged();
}

void VideoPlayer::setDuration(double seconds) {
    if (m_duration == seconds)
        return;
    m_duration = seconds;
    Q_EMIT durationChanged();
}
