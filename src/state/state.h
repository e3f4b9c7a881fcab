#pragma once

// The state container: cells, asynchronous cells, stream cells, holders and families.
#include "state/asyncvalue.h"
#include "state/container.h"
#include "state/family.h"
#include "state/futureprovider.h"
#include "state/notifier.h"
#include "state/provider.h"
#include "state/ref.h"
