#pragma once
// The locale helpers live with the rest of the test support; this name stays for the tests
// that still include it from here.
#include "tests/support/locale_environment.h"
