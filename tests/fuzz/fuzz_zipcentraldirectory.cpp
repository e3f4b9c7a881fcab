// libFuzzer target for the central directory reader: any bytes, read as an archive's end, must be
// accepted or refused with an Exception, never crash, hang or allocate without bound.
//
//     scripts/fuzz [SECONDS]

#include "archive/zipcentraldirectory.h"
#include "base/exception.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView archive(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const qint64 tailOffset = std::max<qint64>(0, archive.size() - ZipCentralDirectory::tailLength);
        const ZipCentralDirectory::Location location =
            ZipCentralDirectory::locate(archive.sliced(tailOffset), tailOffset, archive.size());
        if (location.offset < 0 || location.offset + location.size > archive.size())
            return 0;
        ZipCentralDirectory::parse(archive.sliced(location.offset, location.size), location);
    } catch (const Exception&) {
    }
    return 0;
}
