# The flags of Tolvane's own targets: warnings and sanitizers as the presets
# ask for them, and the protections of cmake/hardening.cmake. They are added
# to whatever flags the user or a distribution passes in (CXXFLAGS,
# CMAKE_CXX_FLAGS), never instead of them, and they stay off the libraries
# that the targets use.
set(TOLVANE_WARNINGS "" CACHE STRING "Warning options for Tolvane's own code, as a list")
set(TOLVANE_SANITIZE "" CACHE STRING "Sanitizers for Tolvane's own code, such as address;undefined")

include(cmake/hardening.cmake)

function(tolvane_flags target)
    target_compile_options(${target} PRIVATE ${TOLVANE_WARNINGS})
    if(TOLVANE_SANITIZE)
        list(JOIN TOLVANE_SANITIZE "," sanitizers)
        target_compile_options(${target} PRIVATE
            -fsanitize=${sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=${sanitizers})
    endif()
    tolvane_harden(${target})
endfunction()
