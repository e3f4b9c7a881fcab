/*
 * Logs requests and updates plain flags without ever suspending, so no event loop is needed for
 * these tasks to finish.
 */
#include "fakewindowmanager.h"

using namespace Qt::StringLiterals;

QCoro::Task<> FakeWindowManager::show() {
    m_calls.append(u"show"_s);
    m_visible = true;
    co_return;
}

QCoro::Task<> FakeWindowManager::hide() {
    m_calls.append(u"hide"_s);
    m_visible = false;
    co_return;
}

QCoro::Task<> FakeWindowManager::focus() {
    m_calls.append(u"focus"_s);
    co_return;
}

QCoro::Task<bool> FakeWindowManager::isVisible() {
    co_return m_visible;
}

// Also clears the visibility, so isVisible() answers false afterwards.
QCoro::Task<> FakeWindowManager::destroy() {
    m_calls.append(u"destroy"_s);
    m_destroyed = true;
    m_visible = false;
    co_return;
}
