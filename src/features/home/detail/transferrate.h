#pragma once

#include <QtGlobal>

#include <deque>
#include <optional>
#include <utility>

// The speed of a download and the time it still needs, smoothed over the last few seconds so that
// the figures do not jump with every chunk. Neither is given before the samples span a couple of
// seconds: the first chunks say little about the speed to come.
class TransferRate {
public:
    static constexpr qint64 windowMs = 5000;
    static constexpr qint64 meaningfulAfterMs = 2000;

    // Forgets every sample, for a new download.
    void reset() { m_samples.clear(); }
    // The bytes received so far at a moment (milliseconds of a monotonic clock). Fewer bytes than
    // before mean a new transfer: the earlier samples are dropped.
    void add(qint64 atMs, qint64 receivedBytes);

    std::optional<double> bytesPerSecond() const;
    // Seconds until `totalBytes` have arrived at the current speed; none without a speed or a total.
    std::optional<qint64> secondsLeft(qint64 totalBytes) const;

private:
    std::deque<std::pair<qint64, qint64>> m_samples;
};
