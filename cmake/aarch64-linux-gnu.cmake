# Cross build for 64-bit ARM Linux (Debian arm64; Raspberry Pi OS 64-bit).
set(QUORVEL_TRIPLE aarch64-linux-gnu)
set(QUORVEL_QEMU qemu-aarch64)
set(QUORVEL_DEBIAN_ARCHITECTURE arm64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
