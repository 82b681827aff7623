# The toolchain of another Linux CPU: the one named by TOLVANE_CPU (set in the
# cache or the environment) among those of cmake/cpus.txt. Debian's cross
# compiler builds for it with the libraries in /usr/TRIPLE, and qemu-user
# runs what it builds, tests included.
#   TOLVANE_CPU=arm64 cmake --preset cross
if(NOT TOLVANE_CPU)
    set(TOLVANE_CPU "$ENV{TOLVANE_CPU}")
endif()
# The checks that compile a test program see the same CPU.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLVANE_CPU)

execute_process(
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/cpus.sh name triple processor qemu directly
    OUTPUT_VARIABLE cpu_lines
    RESULT_VARIABLE cpus_not_read
    OUTPUT_STRIP_TRAILING_WHITESPACE)
if(cpus_not_read)
    message(FATAL_ERROR "cmake/cpus.txt could not be read by scripts/cpus.sh")
endif()
string(REPLACE "\n" ";" cpu_lines "${cpu_lines}")
set(cpu_names)
foreach(line IN LISTS cpu_lines)
    separate_arguments(fields UNIX_COMMAND "${line}")
    list(GET fields 0 name)
    list(APPEND cpu_names ${name})
    if(name STREQUAL TOLVANE_CPU)
        list(GET fields 1 TOLVANE_TRIPLE)
        list(GET fields 2 CMAKE_SYSTEM_PROCESSOR)
        list(GET fields 3 qemu)
        list(GET fields 4 direct_loader)
    endif()
endforeach()
if(NOT TOLVANE_TRIPLE)
    list(JOIN cpu_names ", " cpu_names)
    message(FATAL_ERROR "TOLVANE_CPU is '${TOLVANE_CPU}'; it names a CPU of cmake/cpus.txt: ${cpu_names}")
endif()
set(TOLVANE_DEBIAN_ARCHITECTURE ${TOLVANE_CPU})

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TOLVANE_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TOLVANE_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${TOLVANE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A CPU whose programs this machine's kernel may run itself (a 32-bit PC on a
# 64-bit one) runs them directly where its loader runs, and under qemu where
# the kernel turns them away, as kernels built without IA-32 support do.
set(needs_qemu ON)
if(NOT direct_loader STREQUAL "-")
    execute_process(COMMAND ${direct_loader} --version
        RESULT_VARIABLE cannot_run_directly OUTPUT_QUIET ERROR_QUIET)
    if(NOT cannot_run_directly)
        set(needs_qemu OFF)
    endif()
endif()
if(needs_qemu)
    find_program(TOLVANE_QEMU_PROGRAM ${qemu})
    if(TOLVANE_QEMU_PROGRAM)
        # The loader comes from the cross compiler's libraries, and so must
        # every library it loads: left to itself, it also searches
        # /lib/TRIPLE, where Debian's own C library for that CPU may stand
        # in another version, and a loader and C library of two versions
        # crash or hang as soon as a program starts a thread.
        set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVANE_QEMU_PROGRAM} -L /usr/${TOLVANE_TRIPLE}
            -E LD_LIBRARY_PATH=/usr/${TOLVANE_TRIPLE}/lib)
    endif()
else()
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env)
endif()
