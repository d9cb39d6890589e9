# Cross build for 64-bit ARM Linux (Debian arm64; Raspberry Pi OS 64-bit).
set(QUORVEL_ARCHITECTURE aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
