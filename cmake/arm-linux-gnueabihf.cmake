# Cross build for 32-bit ARM Linux with hard float (Debian armhf; Raspberry Pi OS 32-bit).
set(QUORVEL_TRIPLE arm-linux-gnueabihf)
set(QUORVEL_QEMU qemu-arm)
set(QUORVEL_DEBIAN_ARCHITECTURE armhf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
