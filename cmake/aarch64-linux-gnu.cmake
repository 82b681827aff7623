# 64-bit ARM, run under qemu-user.
set(TOLVANE_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOLVANE_DEBIAN_ARCHITECTURE arm64)
set(TOLVANE_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
