#include "features/home/media/mpvhandle.h"
#include "features/home/media/mpvlibrary.h"

#include <QThreadPool>

#include <mpv/client.h>

std::shared_ptr<MpvHandle> MpvHandle::adopt(mpv_handle* handle) {
    return std::shared_ptr<MpvHandle>(new MpvHandle(handle));
}

MpvHandle::MpvHandle(mpv_handle* handle)
    : m_handle(handle) {}

MpvHandle::~MpvHandle() {
    if (!m_handle)
        return;
    // The global pool is drained before the application object goes away, so no core outlives it.
    mpv_handle* handle = m_handle;
    QThreadPool::globalInstance()->start([handle]() { MpvLibrary::loaded().terminateDestroy(handle); });
}
