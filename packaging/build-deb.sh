#!/bin/sh
# Builds the Debian package in its own build folder (default: build-package
# beside this folder's parent), without test seams or tests:
#   packaging/build-deb.sh [build-folder] [extra cmake arguments...]
# The package names its maintainer from QV_PACKAGE_MAINTAINER ("Name
# <address>"), when set, else from the CMake setting of that name, whose
# default is a placeholder address.
# The page is built first when it is missing or older than its sources, by
# tools/build.sh (which needs Node, see the README); cpack refuses a program
# whose embedded page is empty.
# Signing the package for the update feed is a separate step:
#   minisign -S -s <secret key> -m <package>
set -eu
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${1:-$source_dir/build-package}"
[ $# -gt 0 ] && shift
if [ -n "${QV_PACKAGE_MAINTAINER-}" ]; then
    set -- "-DQV_PACKAGE_MAINTAINER=$QV_PACKAGE_MAINTAINER" "$@"
fi
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQV_TEST_SEAMS=OFF -DQV_BUILD_TESTS=OFF "$@"
"$source_dir/tools/build.sh" "$build_dir" quorvalent
(cd "$build_dir" && cpack -G DEB)
