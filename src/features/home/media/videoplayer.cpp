#include "features/home/media/videoplayer.h"

void VideoPlayer::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    onDispose();
}

void VideoPlayer::setPlaying(bool playing) {
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged();
}

void VideoPlayer::setPosition(double seconds) {
    if (m_position == seconds)
        return;
    m_position = seconds;
    emit positionChanged();
}

void VideoPlayer::setDuration(double seconds) {
    if (m_duration == seconds)
        return;
    m_duration = seconds;
    emit durationChanged();
}
