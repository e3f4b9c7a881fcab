#include "fakewindowmanager.h"

QCoro::Task<> FakeWindowManager::show() {
    m_calls.append(QStringLiteral("show"));
    m_visible = true;
    co_return;
}

QCoro::Task<> FakeWindowManager::hide() {
    m_calls.append(QStringLiteral("hide"));
    m_visible = false;
    co_return;
}

QCoro::Task<> FakeWindowManager::focus() {
    m_calls.append(QStringLiteral("focus"));
    co_return;
}

QCoro::Task<bool> FakeWindowManager::isVisible() {
    co_return m_visible;
}

QCoro::Task<> FakeWindowManager::destroy() {
    m_calls.append(QStringLiteral("destroy"));
    m_destroyed = true;
    m_visible = false;
    co_return;
}
