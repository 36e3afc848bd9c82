// The platform layer's own test interface: hooks that replace the clock, and the means to look
// at and drive the headless user interface as a person at the screen would. Only tests include
// this header; nothing here exists on Windows.
#ifndef KESTIN_PLATFORM_WIN32_TEST_H
#define KESTIN_PLATFORM_WIN32_TEST_H

#include "win32.h"

#include <functional>
#include <string>
#include <vector>

// Replaces what GetTickCount returns and what Sleep does, for every thread; an empty function
// puts the real one back.
void platform_test_set_clock(std::function<DWORD()> tick, std::function<void(DWORD)> sleep);

#endif  // KESTIN_PLATFORM_WIN32_TEST_H
