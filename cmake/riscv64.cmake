# Cross build for 64-bit RISC-V Linux (Debian riscv64).
set(QUORVEL_ARCHITECTURE riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
