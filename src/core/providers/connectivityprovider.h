#pragma once

#include "state/futureprovider.h"

// True while some network connection is up and the catalogue's last fetch reached the content
// server; false when the platform's connectivity monitor reports no connection or the stored copy
// stood in for the server. Loading until either has said something.
extern const state::StreamProvider<bool> connectivityProvider;
