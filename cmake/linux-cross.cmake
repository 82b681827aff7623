# What the toolchain files of the other Linux CPUs share: Debian's cross
# compiler for TOLVANE_TRIPLE, the libraries in /usr/TRIPLE, and qemu-user
# (TOLVANE_QEMU) to run what it builds, tests included.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${TOLVANE_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TOLVANE_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TOLVANE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A CPU whose programs this machine's kernel may run itself (a 32-bit PC on
# a 64-bit one) names its qemu as TOLVANE_QEMU_UNLESS_DIRECT: it is used only
# where the kernel turns them away, as kernels built without IA-32 support do.
if(TOLVANE_QEMU_UNLESS_DIRECT)
    execute_process(COMMAND ${TOLVANE_DIRECT_LOADER} --version
        RESULT_VARIABLE cannot_run_directly OUTPUT_QUIET ERROR_QUIET)
    if(cannot_run_directly)
        set(TOLVANE_QEMU ${TOLVANE_QEMU_UNLESS_DIRECT})
    endif()
endif()
if(TOLVANE_QEMU)
    find_program(TOLVANE_QEMU_PROGRAM ${TOLVANE_QEMU})
    if(TOLVANE_QEMU_PROGRAM)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVANE_QEMU_PROGRAM} -L /usr/${TOLVANE_TRIPLE})
    endif()
else()
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env)
endif()
