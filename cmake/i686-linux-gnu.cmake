# A 32-bit PC, whose programs a 64-bit PC's kernel runs itself, with the
# 32-bit C library and loader of Debian's libc6-i386 and lib32stdc++6.
set(TOLVANE_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOLVANE_DEBIAN_ARCHITECTURE i386)
set(TOLVANE_DIRECT_LOADER /lib/ld-linux.so.2)
set(TOLVANE_QEMU_UNLESS_DIRECT qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
