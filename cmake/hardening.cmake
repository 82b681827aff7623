# The protections a distribution expects of a program it ships: a
# position-independent executable, read-only relocations bound at start-up,
# a stack protector and checked string and memory functions on Linux; address
# space layout randomisation with high-entropy addresses and a non-executable
# stack and heap on Windows. They are added to whatever flags the user or the
# distribution passes in, never instead of them.
option(TOLVANE_HARDENING "Build with the compiler's and the linker's protections" ON)

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

if(TOLVANE_HARDENING AND NOT WIN32 AND NOT EMSCRIPTEN)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    check_pie_supported(LANGUAGES CXX)
    set(tolvane_hardening_compile_options)
    foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
        string(MAKE_C_IDENTIFIER "have${flag}" have_flag)
        check_cxx_compiler_flag(${flag} ${have_flag})
        if(${have_flag})
            list(APPEND tolvane_hardening_compile_options ${flag})
        endif()
    endforeach()
    check_linker_flag(CXX "LINKER:-z,relro,-z,now" have_relro_now)
    # Checked functions need optimisation. Level 3 also checks sizes known
    # only at run time, where the C library can (glibc 2.34 and later; older
    # ones take it for 2). A level given from outside, such as by
    # dpkg-buildflags, must not be defined a second time.
    if(CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
        set(tolvane_fortify)
    else()
        set(tolvane_fortify "$<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=3>")
    endif()
endif()

# tolvane_harden(TARGET): the protections of a program or a library of
# Tolvane's, as far as TOLVANE_HARDENING asks for them.
function(tolvane_harden target)
    if(NOT TOLVANE_HARDENING)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    if(MINGW)
        if(type STREQUAL "EXECUTABLE")
            target_link_options(${target} PRIVATE LINKER:--dynamicbase,--high-entropy-va,--nxcompat)
        endif()
    elseif(NOT WIN32 AND NOT EMSCRIPTEN)
        target_compile_options(${target} PRIVATE ${tolvane_hardening_compile_options})
        target_compile_definitions(${target} PRIVATE ${tolvane_fortify})
        if(type STREQUAL "EXECUTABLE" AND have_relro_now)
            target_link_options(${target} PRIVATE LINKER:-z,relro,-z,now)
        endif()
    endif()
endfunction()
