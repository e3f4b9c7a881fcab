#pragma once

#include <QtGlobal>

// Loopback helpers for tests that need an address where nothing answers.
namespace Loopback {

// A port on 127.0.0.1 on which nothing listens (taken from the system, then released).
quint16 closedPort();

} // namespace Loopback
