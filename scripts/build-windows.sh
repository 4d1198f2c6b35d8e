#!/usr/bin/env bash
# Cross-builds the core, sorivanta-cli and the core tests for 64-bit Windows with MinGW-w64, then
# runs the tests under wine: GoogleTest from Debian's source package, built with the same
# toolchain, and the header-only CLI11 and nlohmann-json headers. The desktop program and the
# FluidSynth and Ogg back ends are left out (Debian has no Windows builds of Qt, FluidSynth or
# libvorbis; README says how to build them on Windows).
# Usage: scripts/build-windows.sh [BUILD_DIR]   (default build-windows)
# It builds without optimisation (quickest to compile, and what the tests need);
# SORIVANTA_WINDOWS_BUILD_TYPE=Release builds optimised programs.
# Without the packages (scripts/install-deps.sh --windows installs them) it says so and exits 0,
# except under CI, where it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${1:-build-windows}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
stage="$build/stage"

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
if [ ${#missing[@]} -gt 0 ]; then
  echo "跳过 Windows 构建：缺少 ${missing[*]}（scripts/install-deps.sh --windows 会安装）"
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  exit 0
fi

jobs="$(nproc)"
toolchain="$root/cmake/MinGW-w64.cmake"

# The header-only libraries, seen by the cross build through a prefix of their own (the host's
# /usr/include must not reach the Windows compiler).
mkdir -p "$stage/include" "$stage/lib/cmake/CLI11" "$stage/lib/cmake/nlohmann_json"
ln -sfn /usr/include/CLI "$stage/include/CLI"
ln -sfn /usr/include/nlohmann "$stage/include/nlohmann"
cat >"$stage/lib/cmake/CLI11/CLI11Config.cmake" <<'CONFIG'
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include")
CONFIG
cat >"$stage/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<'CONFIG'
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include")
CONFIG

if [ ! -f "$stage/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "-- GoogleTest for Windows"
  cmake -S /usr/src/googletest -B "$build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$build/googletest" -j"$jobs" >/dev/null
  cmake --install "$build/googletest" >/dev/null
fi

# One wine prefix and one wine server for the build (which runs the demo generator) and the
# tests: made before anything runs, kept up while they start side by side (wine processes
# started at once can race to start a server of their own), and stopped at the end.
export WINEPREFIX="$build/wine" WINEDEBUG=-all
wineserver_bin="$(command -v wineserver || echo /usr/lib/wine/wineserver64)"
mkdir -p "$WINEPREFIX"
"$wineserver_bin" -p
trap '"$wineserver_bin" -k 2>/dev/null || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
fi

echo "-- sorivanta for Windows"
cmake -S . -B "$build/sorivanta" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSORIVANTA_WINDOWS_PREFIX="$stage" \
  -DCMAKE_BUILD_TYPE="${SORIVANTA_WINDOWS_BUILD_TYPE:-Debug}" -DSORIVANTA_WERROR=ON -DSORIVANTA_BUILD_GUI=OFF -DSORIVANTA_BUILD_BENCH=OFF \
  -DSORIVANTA_WITH_RENDER=OFF -DSORIVANTA_WITH_OGG=OFF ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER="$CMAKE_CXX_COMPILER_LAUNCHER"} >/dev/null
cmake --build "$build/sorivanta" -j"$jobs"

echo "-- the tests under wine"
ctest --test-dir "$build/sorivanta" --output-on-failure -j"$jobs" -E '^windows_tests$'
# The command line started as Windows starts it, its output shown in full.
ctest --test-dir "$build/sorivanta" --output-on-failure -V -R '^windows_tests$' | grep -E '^[0-9]+: ' || true
ctest --test-dir "$build/sorivanta" --output-on-failure -R '^windows_tests$'
