# How the released program is configured, for the packages and for the
# benchmark that times it: `cmake -C cmake/release.cmake ...`. Hardened, as
# every build is unless told otherwise, and without the tests.
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(BUILD_TESTING OFF CACHE BOOL "")
