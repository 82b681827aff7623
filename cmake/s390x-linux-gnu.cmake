# IBM Z: big-endian, run under qemu-user.
set(TOLVANE_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TOLVANE_DEBIAN_ARCHITECTURE s390x)
set(TOLVANE_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
