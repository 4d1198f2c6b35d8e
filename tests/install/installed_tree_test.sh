#!/usr/bin/env bash
# Installs the build into a temporary prefix, as `cmake --install` does for a packager, and checks
# the tree: the programs run from there, the menu entry is valid and names what is installed, the
# icon is there at every size with the size its folder says, and the manual pages read.
# Usage: installed_tree_test.sh BUILD_DIR DEMO_MIDI CHART
set -euo pipefail
build="$1"
midi="$2"
chart="$3"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
echo "installed:"
(cd "$prefix" && find . -type f | sort)

cli="$prefix/bin/sorivanta-cli"
[ -x "$cli" ] || fail "no bin/sorivanta-cli"
grep -q '^sorivanta-cli ' <<<"$("$cli" --version)" || fail "the installed sorivanta-cli does not say its version"
"$cli" tracks "$midi" --json >/dev/null || fail "the installed sorivanta-cli cannot list the tracks of $midi"
[ -s "$prefix/share/man/man1/sorivanta-cli.1.gz" ] || fail "no manual page of sorivanta-cli"
grep -q '^\.SH EXIT STATUS' <<<"$(gzip -cd "$prefix/share/man/man1/sorivanta-cli.1.gz")" || fail "the manual page lacks its exit status"

# The rest belongs to the desktop program, in builds that have it.
if [ ! -e "$build/app/sorivanta" ]; then
  echo "installed tree checked (command line only)"
  exit 0
fi
[ -x "$prefix/bin/sorivanta" ] || fail "no bin/sorivanta"
grep -q '^sorivanta ' <<<"$("$prefix/bin/sorivanta" --version)" || fail "the installed sorivanta does not say its version"
[ -s "$prefix/share/man/man1/sorivanta.1.gz" ] || fail "no manual page of sorivanta"

# The preview draws from the installed tree too.
png="$prefix/preview.png"
"$cli" preview "$chart" --png "$png" || fail "the installed sorivanta-cli cannot draw a preview"
[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "the preview is not a PNG"

entry="$prefix/share/applications/sorivanta.desktop"
[ -f "$entry" ] || fail "no menu entry"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate refuses the menu entry"
elif [ "${CI:-}" = "true" ]; then
  fail "desktop-file-validate is missing (Debian package desktop-file-utils)"
else
  echo "desktop-file-validate not installed (Debian package desktop-file-utils): menu entry not validated"
fi
exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
[ -x "$prefix/bin/$exec_name" ] || fail "the menu entry starts $exec_name, which is not installed"
grep -q '^MimeType=.*audio/midi;' "$entry" || fail "the menu entry does not open MIDI files"
icon_name="$(sed -n 's/^Icon=//p' "$entry")"
for size in 16 22 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon_name.png"
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  # Width and height are the IHDR chunk's first two big-endian words, bytes 16 to 23.
  read -r width height < <(od -An -tu1 -j16 -N8 "$icon" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "the ${size}x${size} icon is ${width}x${height}"
done
echo "installed tree checked"
