# Cross build for 32-bit ARM Linux with hard float (Debian armhf; Raspberry Pi OS 32-bit).
set(QUORVEL_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
