/*
 * The constructor does no work beyond storing what it is handed and passing the parent on to
 * QObject.
 */
#include "features/home/view/appscope.h"

#include "features/home/view/transientmessages.h"
#include "platform/windowmanager.h"

AppScope::AppScope(state::Container& container, TransientMessages& messages, WindowManager* windowManager,
                   QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_messages(messages)
    , m_windowManager(windowManager) {}
