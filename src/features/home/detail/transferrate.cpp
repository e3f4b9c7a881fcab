/*
 * Derives a download's speed from the first and last sample of a sliding window, and the remaining
 * time from that speed.
 */
#include "features/home/detail/transferrate.h"

#include <cmath>

void TransferRate::add(qint64 atMs, qint64 receivedBytes) {
    if (!m_samples.empty() && (receivedBytes < m_samples.back().second || atMs < m_samples.back().first))
        m_samples.clear();
    // With a sample each second, the one at 6000 ms pushes out the one at 0, as the one at 1000 is
    // already a full window old.
    m_samples.emplace_back(atMs, receivedBytes);
    // The oldest sample kept is the last one at least a window old, so the window stays full.
    while (m_samples.size() > 2 && m_samples[1].first <= atMs - windowMs)
        m_samples.pop_front();
}

std::optional<double> TransferRate::bytesPerSecond() const {
    if (m_samples.size() < 2)
        return std::nullopt;
    // 6,000,000 bytes over 3000 ms give 2,000,000 per second. A stalled transfer gives no speed,
    // which also keeps secondsLeft from dividing by zero.
    const qint64 span = m_samples.back().first - m_samples.front().first;
    const qint64 bytes = m_samples.back().second - m_samples.front().second;
    if (span < meaningfulAfterMs || bytes <= 0)
        return std::nullopt;
    return static_cast<double>(bytes) * 1000.0 / static_cast<double>(span);
}

std::optional<qint64> TransferRate::secondsLeft(qint64 totalBytes) const {
    const std::optional<double> rate = bytesPerSecond();
    if (!rate || totalBytes <= 0 || m_samples.empty())
        return std::nullopt;
    const qint64 missing = std::max<qint64>(totalBytes - m_samples.back().second, 0);
    return static_cast<qint64>(std::ceil(static_cast<double>(missing) / *rate));
}
