# 32-bit ARM with hardware floating point, run under qemu-user.
set(TOLVANE_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TOLVANE_DEBIAN_ARCHITECTURE armhf)
set(TOLVANE_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
