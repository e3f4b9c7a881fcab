#include "opengldriver.h"

#include <QByteArray>

#include <dlfcn.h>
#include <link.h>

void keepOpenGlDriverLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const QByteArray name(info->dlpi_name);
            if (name.contains("/dri/") || name.contains("libGLX_mesa"))
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
