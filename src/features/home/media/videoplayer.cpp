/*
 * Keeps the state a concrete player reports and turns it into change signals. Each setter returns
 * early on an equal value and stores a new one before emitting, so a directly connected slot
 * already reads the new state.
 */
#include "features/home/media/videoplayer.h"

#include <cmath>

using namespace Qt::StringLiterals;

void VideoPlayer::dispose() {
    if (m_disposed)
        return;
    // Set before onDispose(), so that a dispose() reached again from inside it returns at once.
    m_disposed = true;
    onDispose();
}

void VideoPlayer::setPlaying(bool playing) {
    if (m_playing == playing)
        return;
    m_playing = playing;
    Q_EMIT playingChanged();
}

void VideoPlayer::setPosition(double seconds) {
    if (m_position == seconds)
        return;
    // Taken before the change, since the text moves only with whole seconds: from 5.2 to 5.7 it
    // stays 0:05 and positionChanged() is emitted alone.
    const QString before = timeText();
    m_position = seconds;
    Q_EMIT positionChanged();
    if (timeText() != before)
        Q_EMIT timeTextChanged();
}

void VideoPlayer::setDuration(double seconds) {
    if (m_duration == seconds)
        return;
    const QString before = timeText();
    m_duration = seconds;
    Q_EMIT durationChanged();
    if (timeText() != before)
        Q_EMIT timeTextChanged();
}

void VideoPlayer::setReportedVolume(int percent) {
    if (m_volume == percent)
        return;
    m_volume = percent;
    Q_EMIT volumeChanged();
}

void VideoPlayer::setReportedMuted(bool muted) {
    if (m_muted == muted)
        return;
    m_muted = muted;
    Q_EMIT mutedChanged();
}

QString VideoPlayer::timeText() const {
    return formatTime(m_position) + u" / "_s + formatTime(m_duration);
}

QString VideoPlayer::formatTime(double seconds) {
    // Whole seconds gone, as a clock shows them; a media's own figures may be anything.
    const qint64 whole =
        std::isfinite(seconds) && seconds > 0 ? static_cast<qint64>(std::min(seconds, 1e9)) : 0;
    // 3725 seconds gives 1, 62 % 60 = 2 and 5, shown as 1:02:05.
    const qint64 hours = whole / 3600;
    const qint64 minutes = whole / 60 % 60;
    const qint64 rest = whole % 60;
    if (hours > 0)
        return u"%1:%2:%3"_s.arg(hours).arg(minutes, 2, 10, QChar(u'0')).arg(rest, 2, 10, QChar(u'0'));
    return u"%1:%2"_s.arg(minutes).arg(rest, 2, 10, QChar(u'0'));
}
