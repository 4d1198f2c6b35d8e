#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
# As root it runs apt-get; otherwise it prints the apt-get line to run and fails.
# With --windows (and always under CI) it also installs what the Windows build needs.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  clang libclang-rt-14-dev            # sanitizers and libFuzzer
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev     # the command line's arguments and JSON
  qt6-base-dev fonts-noto-cjk         # the desktop application and a Simplified Chinese font
  qt6-translations-l10n               # Chinese captions in the file and folder dialogs
  xvfb openbox x11-utils wmctrl       # the window-manager test: virtual display, window manager, xprop, closing a window
  xdotool                             # the window tests' mouse clicks and keys through the X server
  qt6-multimedia-dev                  # hearing a keysound from the chart preview
  libfluidsynth-dev fluid-soundfont-gm fluidsynth  # built-in rendering, its default SoundFont
  libvorbis-dev libogg-dev            # Ogg Vorbis keysounds
  desktop-file-utils                  # checking the installed menu entry (desktop-file-validate)
  file                                # cpack -G DEB finds the programs' libraries with it
)

# The Windows build (scripts/build-windows.sh): MinGW-w64, wine to run its tests, and GoogleTest's
# sources to build for it. Large, so only under CI or when asked with --windows.
if [ "${CI:-}" = "true" ] || [ "${1:-}" = "--windows" ]; then
  PACKAGES+=(g++-mingw-w64-x86-64-posix wine wine64 googletest)
fi

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "缺少以下软件包，请以 root 身份运行：" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "正在安装: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
