# Installation: on Linux the program, its manual page, the README, the
# licence and the changelog; on Windows the program, the README, the licence
# and the notices of what is linked into it; and, where it is given, the web
# page. scripts/package.sh packs these into a .deb and a .tar.gz, or a zip
# and an installer. Everything that names a version, a date or the copyright
# is made here from the project itself, so that nothing is kept by hand in
# two places.
include(GNUInstallDirs)

# The copyright line, kept once, in LICENSE.
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" TOLVANE_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) " "" TOLVANE_COPYRIGHT_HOLDER "${TOLVANE_COPYRIGHT}")
set(TOLVANE_MAINTAINER "The Tolvane developers <tolvane@localhost>")

# The Debian architecture of the CPU this build is for: the toolchain's, or
# dpkg's own.
set(TOLVANE_DEBIAN_ARCHITECTURE "${TOLVANE_DEBIAN_ARCHITECTURE}" CACHE STRING
    "The Debian architecture the packages are for; dpkg's own where empty")
if(NOT TOLVANE_DEBIAN_ARCHITECTURE AND NOT WIN32)
    find_program(DPKG dpkg)
    if(DPKG)
        execute_process(COMMAND ${DPKG} --print-architecture
            OUTPUT_VARIABLE TOLVANE_DEBIAN_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
endif()

# The web page, built by the web preset, which the packages carry beside the
# program (scripts/package.sh gives it); a plain build installs none.
set(TOLVANE_PAGE "" CACHE FILEPATH "The web page (tolvane.html) to install beside the program")

# The date of this version: SOURCE_DATE_EPOCH's (cmake/version.cmake).
string(TIMESTAMP TOLVANE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TOLVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(generated ${PROJECT_BINARY_DIR}/generated)
if(WIN32)
    # The icon, the manifest and the version information that Explorer shows.
    set(TOLVANE_VERSION_QUAD "${TOLVANE_RELEASE}.0")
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
    if(TOLVANE_PAGE)
        install(FILES ${TOLVANE_PAGE} DESTINATION .)
    endif()
    install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
    # The C and thread runtimes of mingw-w64 are linked into the program, and
    # their licences ask for their notices wherever it goes: Debian's record
    # of them, where the cross compiler comes from Debian.
    find_file(TOLVANE_MINGW_NOTICES copyright
        PATHS /usr/share/doc/mingw-w64-x86-64-dev NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(TOLVANE_MINGW_NOTICES)
        set(notices ${generated}/THIRD-PARTY-NOTICES.txt)
        file(READ ${TOLVANE_MINGW_NOTICES} notices_of_mingw)
        file(WRITE ${notices}
            "tolvane.exe holds parts of the mingw-w64 runtime and of its thread library,\n"
            "winpthreads, linked into it. Their copyright and licence notices follow,\n"
            "as Debian's mingw-w64 packages record them.\n\n${notices_of_mingw}")
        install(FILES ${notices} DESTINATION .)
    endif()
else()
    configure_file(doc/tolvane.1.in ${generated}/tolvane.1 @ONLY)
    configure_file(packaging/debian/control.in ${generated}/control @ONLY)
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

    # The manual page, the changelog and the README are installed compressed,
    # without the name and time that gzip would otherwise record.
    find_program(GZIP gzip)
    configure_file(README.md ${generated}/README.md COPYONLY)
    set(manual_page ${generated}/tolvane.1)
    set(changelog ${generated}/changelog)
    set(readme ${generated}/README.md)
    if(GZIP)
        add_custom_command(OUTPUT ${generated}/tolvane.1.gz ${generated}/changelog.gz ${generated}/README.md.gz
            COMMAND ${GZIP} -9nkf tolvane.1 changelog README.md
            DEPENDS ${generated}/tolvane.1 ${generated}/changelog ${generated}/README.md
            WORKING_DIRECTORY ${generated}
            COMMENT "Compressing the manual page, the changelog and the README"
            VERBATIM)
        add_custom_target(compressed_docs ALL
            DEPENDS ${generated}/tolvane.1.gz ${generated}/changelog.gz ${generated}/README.md.gz
            COMMENT "The documents, compressed")
        set(manual_page ${generated}/tolvane.1.gz)
        set(changelog ${generated}/changelog.gz)
        set(readme ${generated}/README.md.gz)
    endif()

    install(TARGETS tolvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    if(TOLVANE_PAGE)
        install(FILES ${TOLVANE_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvane)
    endif()
    install(FILES ${readme} ${generated}/copyright ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
    # What lintian is told of the .deb belongs in the .deb alone: a plain
    # `cmake --install` leaves it out, and scripts/package.sh asks for it.
    install(FILES packaging/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tolvane
        COMPONENT deb EXCLUDE_FROM_ALL)
endif()

# What scripts/package.sh needs to know of this build to package it: its
# version, and the Debian architecture of the CPU it is for.
file(WRITE ${PROJECT_BINARY_DIR}/package.env
    "version=${TOLVANE_VERSION}\n"
    "system=${CMAKE_SYSTEM_NAME}\n"
    "processor=${CMAKE_SYSTEM_PROCESSOR}\n"
    "architecture=${TOLVANE_DEBIAN_ARCHITECTURE}\n"
    "triple=${TOLVANE_TRIPLE}\n")
