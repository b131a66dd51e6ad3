# The Debian package "quorvalent": the program with its desktop entry,
# icons, manual page, changelog and copyright; FFmpeg comes from Debian's
# ffmpeg package and the libraries from what dpkg-shlibdeps finds. Included
# by the top-level CMakeLists.txt after the program's target exists. Build
# it with packaging/build-deb.sh, which turns the test seams and tests off.
#
# Layout: the program lives in /usr/lib/quorvalent (the updater recognises
# the packaged program by that path, host/shell/updater/linux_install.h),
# with a link in /usr/bin.

set(QV_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)
set(QV_PACKAGE_OUT ${CMAKE_BINARY_DIR}/packaging)

# Who answers for the package: the changelog and the control file name them.
set(QV_PACKAGE_MAINTAINER "Quorvalent maintainers <maintainers@quorvalent.invalid>"
    CACHE STRING "The package's maintainer, as \"Name <address>\"")
# Debian asks for the years in the copyright notice; the licence names none.
string(TIMESTAMP QV_BUILD_YEAR "%Y" UTC)
set(QV_COPYRIGHT_YEARS ${QV_BUILD_YEAR} CACHE STRING "The years of the package's copyright notice")

install(TARGETS quorvalent RUNTIME DESTINATION lib/quorvalent)

file(MAKE_DIRECTORY ${QV_PACKAGE_OUT})
file(CREATE_LINK ../lib/quorvalent/quorvalent ${QV_PACKAGE_OUT}/quorvalent SYMBOLIC)
install(FILES ${QV_PACKAGE_OUT}/quorvalent DESTINATION bin)

# The side programs: links to Debian's FFmpeg, under the names the media
# commands look for next to the program; relative, so that they lead to
# the same files wherever the tree is unpacked.
foreach(name ffmpeg ffprobe)
    file(CREATE_LINK ../../../bin/${name} ${QV_PACKAGE_OUT}/${name}-${QV_SIDECAR_TRIPLE} SYMBOLIC)
    install(FILES ${QV_PACKAGE_OUT}/${name}-${QV_SIDECAR_TRIPLE} DESTINATION lib/quorvalent/binaries)
endforeach()

install(FILES ${QV_PACKAGING_DIR}/quorvalent.desktop DESTINATION share/applications)
foreach(size 32x32 128x128 256x256)
    install(FILES ${QV_PACKAGING_DIR}/icons/${size}.png
            DESTINATION share/icons/hicolor/${size}/apps RENAME quorvalent.png)
endforeach()
install(FILES ${QV_PACKAGING_DIR}/icons/quorvalent.svg DESTINATION share/icons/hicolor/scalable/apps)

# Debian's documentation files: gzip at its best, with no name or time in
# the header, so that a rebuild of the same source gives the same bytes.
function(qv_gzip_for_package source target)
    execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "could not compress ${source}")
    endif()
endfunction()

# The changelog is dated by SOURCE_DATE_EPOCH when the build sets it.
string(TIMESTAMP QV_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(QV_VERSION ${PROJECT_VERSION})
configure_file(${QV_PACKAGING_DIR}/changelog.in ${QV_PACKAGE_OUT}/changelog @ONLY)
qv_gzip_for_package(${QV_PACKAGE_OUT}/changelog ${QV_PACKAGE_OUT}/changelog.gz)
configure_file(${QV_PACKAGING_DIR}/quorvalent.1 ${QV_PACKAGE_OUT}/quorvalent.1 @ONLY)
qv_gzip_for_package(${QV_PACKAGE_OUT}/quorvalent.1 ${QV_PACKAGE_OUT}/quorvalent.1.gz)
install(FILES ${QV_PACKAGE_OUT}/changelog.gz DESTINATION share/doc/quorvalent)
install(FILES ${QV_PACKAGE_OUT}/quorvalent.1.gz DESTINATION share/man/man1)

# The copyright file in Debian's machine-readable form, with the licence
# text as its body: each line indented by one space, an empty one as " .".
file(READ ${CMAKE_CURRENT_LIST_DIR}/../LICENSE QV_LICENSE_BODY)
string(REGEX REPLACE "\n+$" "" QV_LICENSE_BODY "${QV_LICENSE_BODY}")
string(REPLACE "\n" "\n " QV_LICENSE_BODY " ${QV_LICENSE_BODY}")
string(REGEX REPLACE "\n \n" "\n .\n" QV_LICENSE_BODY "${QV_LICENSE_BODY}")
string(REGEX REPLACE "\n \n" "\n .\n" QV_LICENSE_BODY "${QV_LICENSE_BODY}")
configure_file(${QV_PACKAGING_DIR}/copyright.in ${QV_PACKAGE_OUT}/copyright @ONLY)
install(FILES ${QV_PACKAGE_OUT}/copyright DESTINATION share/doc/quorvalent)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvalent)
set(CPACK_PACKAGE_VENDOR "Quorvalent")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "AI-powered manual generator from screen recordings")
set(CPACK_PACKAGE_DESCRIPTION "\
Turns a screen recording into a step-by-step manual: drop a video, trim it
and start an analysis; the app extracts the audio and a light copy of the
video with FFmpeg, has the makers' web API turn them into chapters and
steps, picks a stable screenshot for each step and opens the manual in an
editor. Manuals are saved as project archives and exported as PDF, DOCX
and PPTX. The analysis needs a Quorvalent account.")
set(CPACK_PACKAGE_CONTACT "${QV_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_LIST_DIR}/../LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# cpack refuses a tree that carries test seams or tests, unless a package
# for the update tests is asked for by name, and a program built without
# the page.
option(QV_TEST_PACKAGE "Allow packing a tree with test seams, for the update tests only" OFF)
set(CPACK_QV_TEST_SEAMS ${QV_TEST_SEAMS})
set(CPACK_QV_BUILD_TESTS ${QV_BUILD_TESTS})
set(CPACK_QV_TEST_PACKAGE ${QV_TEST_PACKAGE})
set(CPACK_QV_ASSETS_TABLE ${QV_ASSETS_TABLE})
set(CPACK_PROJECT_CONFIG_FILE ${QV_PACKAGING_DIR}/package_checks.cmake)

include(CPack)
