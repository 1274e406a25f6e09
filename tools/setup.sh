#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, builds the program and then either starts
# it on the tables beside it (run), runs every test (test) or makes the Debian package (package).
#   bash tools/setup.sh run     build and start the program
#   bash tools/setup.sh test    build and run all tests
#   bash tools/setup.sh package build the program alone into build-package/ and make the
#                               Debian package build-package/package/sklad-gp_*.deb
#   bash tools/setup.sh sanitize  build with AddressSanitizer and UndefinedBehaviorSanitizer
#                                 into build-asan/ and run all tests there
set -euo pipefail
mode=${1:-run}
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"

packages=(build-essential cmake ninja-build qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
          libgl-dev libgtest-dev libgmock-dev libbenchmark-dev fonts-liberation fonts-dejavu-core
          xvfb xauth python3 python3-dbf python3-dbfread gdal-bin shapelib sqlite3 hyperfine
          clang libclang-rt-14-dev libreoffice-calc-nogui libreoffice-base-drivers
          openbox libx11-dev libxtst-dev
          dpkg-dev desktop-file-utils appstream poppler-utils x11-utils python3-pil)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

if [ "$mode" = package ]; then
  # The program alone, optimised; the tests are not built into the package's tree.
  build="$top/build-package"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target Project1
  rm -f "$build"/package/*.deb
  (cd "$build" && cpack -G DEB >/dev/null)
  deb=$(ls "$build"/package/*.deb)
  echo "Package: $deb"
  echo "Install it with: sudo apt-get install $deb"
  exit 0
fi

if [ "$mode" = sanitize ]; then
  build="$top/build-asan"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAREHOUSE_SANITIZE=ON >/dev/null
else
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j"$(nproc)"

case "$mode" in
  run)
    cd "$build/app"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "No display here: the program runs under Xvfb (a virtual screen)."
      exec xvfb-run -a -s "-screen 0 1280x1024x24" ./Project1
    fi
    exec ./Project1
    ;;
  test)
    cd "$build"
    ctest --output-on-failure -j"$(nproc)" --timeout 600
    ;;
  sanitize)
    cd "$build"
    # Leaks are errors too; the few that Qt itself leaves are listed in the suppression file,
    # matched on whole stacks (the fast unwinder loses the frames inside Qt).
    export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1:detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$top/.ci/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ctest --output-on-failure -j"$(nproc)" --timeout 1200
    ;;
  *)
    echo "usage: bash tools/setup.sh run|test|sanitize|package" >&2
    exit 2
    ;;
esac
