# Read by cpack before it packs: a package must never carry the test seams
# or the test suites, except one made for the update tests on purpose.
if((CPACK_QV_TEST_SEAMS OR CPACK_QV_BUILD_TESTS) AND NOT CPACK_QV_TEST_PACKAGE)
    message(FATAL_ERROR "Packages are built from a tree configured with -DQV_TEST_SEAMS=OFF -DQV_BUILD_TESTS=OFF.")
endif()
