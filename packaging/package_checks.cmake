# Read by cpack before it packs: a package must never carry the test seams
# or the test suites, except one made for the update tests on purpose.
if((CPACK_QV_TEST_SEAMS OR CPACK_QV_BUILD_TESTS) AND NOT CPACK_QV_TEST_PACKAGE)
    message(FATAL_ERROR "Packages are built from a tree configured with -DQV_TEST_SEAMS=OFF -DQV_BUILD_TESTS=OFF.")
endif()

# A program whose page build was missing when it was built opens an empty
# window: the embedded table must hold the page's start file.
if(NOT EXISTS "${CPACK_QV_ASSETS_TABLE}")
    message(FATAL_ERROR "No embedded page table at ${CPACK_QV_ASSETS_TABLE}: build the program first.")
endif()
file(READ "${CPACK_QV_ASSETS_TABLE}" qv_assets_table)
string(FIND "${qv_assets_table}" "{\"/index.html\"," qv_index_at)
if(qv_index_at EQUAL -1)
    message(FATAL_ERROR "The program was built without the page (no index.html in its embedded table). "
                        "Build the page and the program with tools/build.sh, or use packaging/build-deb.sh, "
                        "which builds the page when it is missing or stale.")
endif()
