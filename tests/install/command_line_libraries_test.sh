#!/usr/bin/env bash
# sorivanta-cli links no Qt library and loads none until it draws: `tracks` runs without any,
# `preview` loads the plugin (and Qt GUI with it) and draws, and a program without its plugin
# says what is missing instead of drawing.
# Usage: command_line_libraries_test.sh CLI PLUGIN MIDI CHART
set -euo pipefail
cli="$1"
plugin="$2"
midi="$3"
chart="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Whole outputs first: grep -q on a pipe would end the writer early, which pipefail counts.
cli_libraries="$(ldd "$cli")"
plugin_libraries="$(ldd "$plugin")"
echo "ldd $cli:"
echo "$cli_libraries"
if grep -qi 'libQt' <<<"$cli_libraries"; then fail "sorivanta-cli links Qt"; fi
grep -q 'libQt6Gui' <<<"$plugin_libraries" || fail "the preview plugin does not draw with Qt GUI"

# What the dynamic loader opens while a command runs.
LD_DEBUG=files "$cli" tracks "$midi" >/dev/null 2>"$work/tracks.log" || fail "tracks failed"
if grep -q 'libQt' "$work/tracks.log"; then fail "tracks loads Qt"; fi
LD_DEBUG=files QT_QPA_PLATFORM=offscreen "$cli" preview "$chart" --png "$work/preview.png" 2>"$work/preview.log" ||
  { cat "$work/preview.log"; fail "preview failed"; }
grep -q 'libsorivanta-preview' "$work/preview.log" || fail "preview did not load the plugin"
[ "$(head -c 8 "$work/preview.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "no PNG drawn"

# A program copied away from its plugin: exit 1, the plugin named, no picture.
mkdir "$work/alone"
cp "$cli" "$work/alone/"
set +e
"$work/alone/sorivanta-cli" preview "$chart" --png "$work/alone.png" 2>"$work/alone.log"
code=$?
set -e
[ "$code" = 1 ] || fail "without its plugin preview exits $code"
grep -q 'libsorivanta-preview.so' "$work/alone.log" || { cat "$work/alone.log"; fail "the message does not name the plugin"; }
[ ! -e "$work/alone.png" ] || fail "a picture was written without the plugin"
echo "sorivanta-cli loads Qt only to draw"
