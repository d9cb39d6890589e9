// Put before each source of the program built without O_PATH (tests/CMakeLists.txt): fcntl.h's
// guard keeps its O_PATH from coming back, so the code takes the way of systems that lack it.
#pragma once

#include <fcntl.h>

#undef O_PATH
