/*
 * Samples a pair of system clocks and derives from two samples how long the machine was suspended
 * in between. Each platform branch converts its clocks to nanoseconds, so the subtraction is the
 * same everywhere.
 */
#include "platform/suspensionclock.h"

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <time.h>
#endif

namespace {

#if defined(Q_OS_UNIX) && !defined(Q_OS_WIN)
qint64 nanoseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    // Widened before multiplying, so the product is computed in 64 bits even where time_t is
    // narrower.
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
#endif

} // namespace

SuspensionClock::Reading SuspensionClock::read() {
    Reading reading;
#if defined(Q_OS_WIN)
    // Both in units of 100 ns from the same interrupt time; the unbiased one leaves out sleep and
    // hibernation. QueryInterruptTime needs Windows 10: fall back to the tick count elsewhere.
    ULONGLONG unbiased = 0;
    ::QueryUnbiasedInterruptTime(&unbiased);
    using QueryInterruptTimeFunction = VOID(WINAPI*)(PULONGLONG);
    // Looked up once and kept for later calls; null where the function does not exist.
    static const auto queryInterruptTime =
        reinterpret_cast<QueryInterruptTimeFunction>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"kernelbase.dll"), "QueryInterruptTime")));
    ULONGLONG interrupt = 0;
    if (queryInterruptTime)
        queryInterruptTime(&interrupt);
    else
        interrupt = ::GetTickCount64() * 10'000;
    reading.awakeNs = qint64(unbiased) * 100;
    reading.sinceBootNs = qint64(interrupt) * 100;
#elif defined(Q_OS_LINUX)
    reading.awakeNs = nanoseconds(CLOCK_MONOTONIC);
    reading.sinceBootNs = nanoseconds(CLOCK_BOOTTIME);
#elif defined(Q_OS_UNIX)
    reading.awakeNs = nanoseconds(CLOCK_MONOTONIC);
    // With one clock for both values, the suspended time always comes out as zero.
    reading.sinceBootNs = reading.awakeNs;
#endif
    return reading;
}

qint64 SuspensionClock::suspendedMsBetween(const Reading& from, const Reading& to) {
    // If the boot clock advanced 10 s and the awake clock 7 s, 3 s were suspended and the result
    // is 3000.
    const qint64 suspendedNs = (to.sinceBootNs - from.sinceBootNs) - (to.awakeNs - from.awakeNs);
    const qint64 milliseconds = suspendedNs / 1'000'000;
    // Also turns a slightly negative difference into zero.
    return milliseconds < 100 ? 0 : milliseconds;
}
