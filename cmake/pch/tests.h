// Precompiled for the test programs: the core's list, then GoogleTest.
#include "core.h"

#include <gtest/gtest.h>
