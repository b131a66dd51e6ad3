# The Debian package "quorvalent": the program with its desktop entry,
# icons and licence; FFmpeg comes from Debian's ffmpeg package and the
# libraries from what dpkg-shlibdeps finds. Included by the top-level
# CMakeLists.txt after the program's target exists. Build it with
# packaging/build-deb.sh, which turns the test seams and tests off.
#
# Layout: the program lives in /usr/lib/quorvalent (the updater recognises
# the packaged program by that path, host/shell/updater/linux_install.h),
# with a link in /usr/bin.

set(QV_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)

install(TARGETS quorvalent RUNTIME DESTINATION lib/quorvalent)

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK ../lib/quorvalent/quorvalent ${CMAKE_BINARY_DIR}/packaging/quorvalent SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quorvalent DESTINATION bin)

# The side programs: links to Debian's FFmpeg, under the names the media
# commands look for next to the program.
foreach(name ffmpeg ffprobe)
    file(CREATE_LINK /usr/bin/${name} ${CMAKE_BINARY_DIR}/packaging/${name}-${QV_SIDECAR_TRIPLE} SYMBOLIC)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/${name}-${QV_SIDECAR_TRIPLE} DESTINATION lib/quorvalent/binaries)
endforeach()

install(FILES ${QV_PACKAGING_DIR}/quorvalent.desktop DESTINATION share/applications)
foreach(size 32x32 128x128 256x256)
    install(FILES ${QV_PACKAGING_DIR}/icons/${size}.png
            DESTINATION share/icons/hicolor/${size}/apps RENAME quorvalent.png)
endforeach()
install(FILES ${QV_PACKAGING_DIR}/icons/quorvalent.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../LICENSE DESTINATION share/doc/quorvalent RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvalent)
set(CPACK_PACKAGE_VENDOR "Quorvalent")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quorvalent - AI-powered manual generator from screen recordings")
set(CPACK_PACKAGE_CONTACT "Quorvalent")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_LIST_DIR}/../LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvalent")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# cpack refuses a tree that carries test seams or tests, unless a package
# for the update tests is asked for by name.
option(QV_TEST_PACKAGE "Allow packing a tree with test seams, for the update tests only" OFF)
set(CPACK_QV_TEST_SEAMS ${QV_TEST_SEAMS})
set(CPACK_QV_BUILD_TESTS ${QV_BUILD_TESTS})
set(CPACK_QV_TEST_PACKAGE ${QV_TEST_PACKAGE})
set(CPACK_PROJECT_CONFIG_FILE ${QV_PACKAGING_DIR}/package_checks.cmake)

include(CPack)
