# How the GoogleTest binaries are listed for ctest: when ctest runs them, not at build time, and
# with a limit that a loaded two-core machine meets with room to spare, since a build or a test
# run must never fail because a binary started slowly.
include(GoogleTest)
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

function(tovan_discover_tests target)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 300 ${ARGN})
endfunction()
