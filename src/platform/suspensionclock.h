#pragma once

#include <QtGlobal>

// Two clocks that run together while the machine is awake and part while it is suspended: the
// time spent suspended between two readings is how much further the clock that counts suspension
// went. On Linux the monotonic and the boot-time clock; on Windows the unbiased and the plain
// interrupt time. Both are read at once, in nanoseconds since an arbitrary start shared by every
// process until the next boot.
struct SuspensionClock {
    struct Reading {
        qint64 awakeNs = 0;     // stands still while the machine is suspended
        qint64 sinceBootNs = 0; // goes on counting while suspended

        friend bool operator==(const Reading&, const Reading&) = default;
    };

    static Reading read();

    // Whole milliseconds suspended between two readings of one boot. Differences under 100 ms are
    // the two clocks' reading granularity, not a suspension, and count as none.
    static qint64 suspendedMsBetween(const Reading& from, const Reading& to);
};
