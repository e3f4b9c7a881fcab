#include "asynctest.h"
