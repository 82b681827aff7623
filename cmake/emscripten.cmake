# Compiles with Emscripten wherever it is installed: its own em-config tells
# where its CMake platform files are, with Debian's place as the fallback.
find_program(TOLVANE_EM_CONFIG em-config)
set(emscripten_root /usr/share/emscripten)
if(TOLVANE_EM_CONFIG)
    execute_process(COMMAND ${TOLVANE_EM_CONFIG} EMSCRIPTEN_ROOT
        OUTPUT_VARIABLE told OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND IS_DIRECTORY "${told}")
        set(emscripten_root "${told}")
    endif()
endif()
include("${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")

# Emscripten's tools are scripts for Node that need its modules (acorn among
# them). Debian installs those for its own Node in /usr/share/nodejs, where
# another Node does not look; every compile and link is told so. Whether
# they are found is asked from where the tools are, as they ask it.
find_program(TOLVANE_NODE NAMES node nodejs)
if(TOLVANE_NODE AND IS_DIRECTORY /usr/share/nodejs/acorn)
    execute_process(COMMAND ${TOLVANE_NODE} -e "require.resolve('acorn', { paths: ['${emscripten_root}/tools'] })"
        RESULT_VARIABLE acorn_missing OUTPUT_QUIET ERROR_QUIET)
    if(acorn_missing)
        set(node_path "/usr/share/nodejs")
        if(DEFINED ENV{NODE_PATH} AND NOT "$ENV{NODE_PATH}" STREQUAL "")
            string(PREPEND node_path "$ENV{NODE_PATH}:")
        endif()
        set(ENV{NODE_PATH} "${node_path}")
        set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env "NODE_PATH=${node_path}")
        set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env "NODE_PATH=${node_path}")
    endif()
endif()
