#include "state/cellbridge.h"
