# The version this tree builds, said once for the program, its manual page,
# its packages, the Windows program's resource and the web page:
#   - a commit tagged vX.Y.Z is X.Y.Z;
#   - any other commit is a snapshot, with the time of the commit in UTC and
#     its name: X.Y.Z~gitYYYYMMDD.HHMMSS.HASH on the way to this project's
#     version X.Y.Z, which no tag has released yet, and so sorting before
#     it; or X.Y.Z+gitYYYYMMDD.HHMMSS.HASH after the tag vX.Y.Z of the last
#     release, where the project's version is still that one, sorting after
#     it and before the next;
#   - a tree without git is given its version in TOLVANE_VERSION.
# TOLVANE_VERSION in the environment always wins. Also sets the time of this
# version (SOURCE_DATE_EPOCH, the commit's time where none is given), which
# every date and file time in the packages is.
find_package(Git QUIET)
set(in_git OFF)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE not_git ERROR_QUIET)
    if(NOT not_git)
        set(in_git ON)
    endif()
endif()

# git_says(VARIABLE ARGUMENT...): what git prints, or nothing.
function(git_says variable)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${GIT_EXECUTABLE} ${ARGN}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE said OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
        set(said "")
    endif()
    set(${variable} "${said}" PARENT_SCOPE)
endfunction()

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND in_git)
    git_says(commit_time log -1 --format=%ct)
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
endif()

# cmake-lint: disable=W0106
if(DEFINED ENV{TOLVANE_VERSION} AND NOT "$ENV{TOLVANE_VERSION}" STREQUAL "")
    set(TOLVANE_VERSION "$ENV{TOLVANE_VERSION}")
elseif(in_git)
    set(release_tag "v[0-9]*.[0-9]*.[0-9]*")
    git_says(tag describe --tags --exact-match --match ${release_tag} HEAD)
    if(tag)
        string(REGEX REPLACE "^v" "" TOLVANE_VERSION "${tag}")
    else()
        git_says(last describe --tags --abbrev=0 --match ${release_tag} HEAD)
        string(REGEX REPLACE "^v" "" last "${last}")
        git_says(when log -1 --date=format-local:%Y%m%d.%H%M%S --format=%cd)
        string(SUBSTRING "${commit}" 0 7 name)
        if(last AND last VERSION_GREATER_EQUAL PROJECT_VERSION)
            set(TOLVANE_VERSION "${last}+git${when}.${name}")
        else()
            set(TOLVANE_VERSION "${PROJECT_VERSION}~git${when}.${name}")
        endif()
    endif()
else()
    set(TOLVANE_VERSION ${PROJECT_VERSION})
endif()
if(NOT TOLVANE_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+([+~][0-9A-Za-z.+~]*)?$")
    message(FATAL_ERROR "TOLVANE_VERSION '${TOLVANE_VERSION}' is no version such as 1.2.3, "
        "1.2.3~git20261212.103000.9ccecf8 or 1.2.3+git20261212.103000.9ccecf8")
endif()
# The release it is, or comes after, in the four numbers Windows wants.
string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" TOLVANE_RELEASE "${TOLVANE_VERSION}")
string(REPLACE "." "," TOLVANE_VERSION_COMMAS "${TOLVANE_RELEASE}")
file(WRITE ${PROJECT_BINARY_DIR}/version "${TOLVANE_VERSION}\n")
