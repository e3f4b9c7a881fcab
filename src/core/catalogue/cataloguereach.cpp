/*
 * Keeps the last outcome and signals only a change; the first note always signals, since an unset
 * optional equals neither bool.
 */
#include "core/catalogue/cataloguereach.h"

void CatalogueReach::note(bool reachedServer) {
    if (m_reachedServer == reachedServer)
        return;
    m_reachedServer = reachedServer;
    Q_EMIT changed();
}
