# Shared by the Linux toolchain files: a cross build for the target QUORVEL_ARCHITECTURE of
# tools/linux-targets, which the including file sets, with Debian's g++-TRIPLET; its programs run
# here under qemu-user.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../tools/linux-targets targets REGEX "^${QUORVEL_ARCHITECTURE} ")
if(NOT targets MATCHES "^[^ ]+ +([^ ]+) +([^ ]+) +([^ ]+) +([^ ]+) ")
  message(FATAL_ERROR "${QUORVEL_ARCHITECTURE} is not a target in tools/linux-targets")
endif()
set(QUORVEL_DEBIAN_ARCHITECTURE ${CMAKE_MATCH_1})
set(QUORVEL_TRIPLE ${CMAKE_MATCH_2})
set(CMAKE_SYSTEM_PROCESSOR ${CMAKE_MATCH_3})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QUORVEL_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVEL_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_MATCH_4} -L /usr/${QUORVEL_TRIPLE})
