# 32-bit ARM Linux, hard float (BOINC platform arm-unknown-linux-gnueabihf).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(triplet arm-linux-gnueabihf)
set(qemu_cpu arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
