# Shared by the ARM Linux toolchain files: a cross build with Debian's g++-TRIPLE, whose
# programs run here under qemu-user (QUORVEL_QEMU); the including file sets both names.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QUORVEL_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVEL_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVEL_QEMU} -L /usr/${QUORVEL_TRIPLE})
