# The flags of Tolvane's own targets: warnings and sanitizers as the presets
# ask for them, and the protections of cmake/hardening.cmake. They are added
# to whatever flags the user or a distribution passes in (CXXFLAGS,
# CMAKE_CXX_FLAGS), never instead of them, and they stay off the libraries
# that the targets use.
set(TOLVANE_WARNINGS "" CACHE STRING "Warning options for Tolvane's own code, as a list")
set(TOLVANE_SANITIZE "" CACHE STRING "Sanitizers for Tolvane's own code, such as address;undefined")
option(TOLVANE_REPRODUCIBLE "Keep the folders of the sources and the build out of what is built" OFF)

include(cmake/hardening.cmake)

# tolvane_flags(TARGET): the warnings, sanitizers and protections of one of
# Tolvane's own targets.
function(tolvane_flags target)
    target_compile_options(${target} PRIVATE ${TOLVANE_WARNINGS})
    if(TOLVANE_SANITIZE)
        list(JOIN TOLVANE_SANITIZE "," sanitizers)
        target_compile_options(${target} PRIVATE
            -fsanitize=${sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=${sanitizers})
    endif()
    if(TOLVANE_REPRODUCIBLE AND NOT MSVC)
        # Each is one argument to the compiler, whatever blanks the paths hold.
        target_compile_options(${target} PRIVATE
            "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
    endif()
    tolvane_harden(${target})
endfunction()
