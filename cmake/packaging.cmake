# Installation and packages: on Linux the program, its manual page, the
# licence and the changelog, as a .deb and a .tar.gz; on Windows a zip of the
# program, the README and the licence. Everything that names a version, a
# date or the copyright is made here from the project itself, so that nothing
# is kept by hand in two places.
include(GNUInstallDirs)

# The copyright line, kept once, in LICENSE.
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" TOLVANE_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) " "" TOLVANE_COPYRIGHT_HOLDER "${TOLVANE_COPYRIGHT}")
set(TOLVANE_MAINTAINER "The Tolvane developers <tolvane@localhost>")

# The date of this version: SOURCE_DATE_EPOCH's when it is set, as for a
# reproducible build; otherwise the last commit's in a git checkout; otherwise
# today's.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct -- .
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE last_commit OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE git_failed ERROR_QUIET)
        if(NOT git_failed AND last_commit MATCHES "^[0-9]+$")
            set(ENV{SOURCE_DATE_EPOCH} ${last_commit})
        endif()
    endif()
endif()
string(TIMESTAMP TOLVANE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TOLVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(generated ${PROJECT_BINARY_DIR}/generated)
if(WIN32)
    # The icon, the manifest and the version information that Explorer shows.
    set(TOLVANE_VERSION_QUAD "${PROJECT_VERSION}.0")
    set(TOLVANE_ICON "${PROJECT_SOURCE_DIR}/packaging/windows/tolvane.ico")
    set(TOLVANE_MANIFEST "${generated}/tolvane.manifest")
    configure_file(packaging/windows/tolvane.manifest.in ${TOLVANE_MANIFEST} @ONLY)
    configure_file(packaging/windows/tolvane.rc.in ${generated}/tolvane.rc @ONLY)
    enable_language(RC)
    target_sources(tolvane PRIVATE ${generated}/tolvane.rc)
    set_property(SOURCE ${generated}/tolvane.rc APPEND PROPERTY OBJECT_DEPENDS
        ${TOLVANE_ICON} ${TOLVANE_MANIFEST})

    install(TARGETS tolvane RUNTIME DESTINATION .)
    install(FILES README.md DESTINATION .)
    install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
    set(CPACK_GENERATOR ZIP)
else()
    configure_file(doc/tolvane.1.in ${generated}/tolvane.1 @ONLY)
    configure_file(packaging/debian/changelog.in ${generated}/changelog @ONLY)

    # The licence in Debian's machine-readable form: LICENSE's own text, each
    # line indented and each empty line a lone dot.
    file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" license_lines)
    list(FILTER license_lines EXCLUDE REGEX "^(MIT License|Copyright )")
    set(license_text "")
    foreach(line IN LISTS license_lines)
        if(line STREQUAL "")
            if(NOT license_text STREQUAL "")
                string(APPEND license_text " .\n")
            endif()
        else()
            string(APPEND license_text " ${line}\n")
        endif()
    endforeach()
    file(WRITE ${generated}/copyright
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: tolvane\n"
        "\n"
        "Files: *\n"
        "Copyright: ${TOLVANE_COPYRIGHT_HOLDER}\n"
        "License: Expat\n"
        "\n"
        "License: Expat\n"
        "${license_text}")

    # Manual pages and changelogs are installed compressed, without the name
    # and time that gzip would otherwise record.
    find_program(GZIP gzip)
    set(manual_page ${generated}/tolvane.1)
    set(changelog ${generated}/changelog)
    if(GZIP)
        add_custom_command(OUTPUT ${generated}/tolvane.1.gz ${generated}/changelog.gz
            COMMAND ${GZIP} -9nkf tolvane.1 changelog
            DEPENDS ${generated}/tolvane.1 ${generated}/changelog
            WORKING_DIRECTORY ${generated}
            VERBATIM)
        add_custom_target(compressed_docs ALL DEPENDS ${generated}/tolvane.1.gz ${generated}/changelog.gz)
        set(manual_page ${generated}/tolvane.1.gz)
        set(changelog ${generated}/changelog.gz)
    endif()

    install(TARGETS tolvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES README.md LICENSE ${generated}/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES packaging/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tolvane)
    set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_PACKAGE_VENDOR "The Tolvane developers")
set(CPACK_PACKAGE_CONTACT "${TOLVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tolvane carries machine code from the MARS MIPS simulator into an FPGA
design. Give it a memory dump that MARS saved as Hexadecimal Text or Binary
Text, and it writes two files beside the dump: NAME.mem, each word as its
four bytes, least significant first, for $readmemh or $readmemb on a
byte-wide memory; and NAME.coe, a coefficient file for the Vivado memory IP
cores.

Every line is checked: a line that is no 32-bit word stops the run with its
width, so a processor never silently runs half a program. Lines may end in
LF or CR LF, so dumps saved on Windows convert as well.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
set(CPACK_PACKAGE_FILE_NAME "tolvane-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
# Each file in the staging folder gets the time of this version, so that two
# builds of one commit give the same archives byte for byte.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_staging.cmake)
include(CPack)
