# Prepares the staging folder of each package just before CPack archives it.

# Debian's copyright file is the package's licence; LICENSE beside it would
# only say the same again.
if(CPACK_GENERATOR STREQUAL "DEB")
    file(GLOB_RECURSE licences "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/LICENSE")
    if(licences)
        file(REMOVE ${licences})
    endif()
endif()

# For a reproducible build every file and folder gets the time of the
# version being packaged, not the time of this build.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    find_program(TOUCH touch)
    if(NOT TOUCH)
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is set, but there is no touch to apply it")
    endif()
    file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
    execute_process(COMMAND ${TOUCH} -h -d "@$ENV{SOURCE_DATE_EPOCH}"
        ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${staged}
        COMMAND_ERROR_IS_FATAL ANY)
endif()
