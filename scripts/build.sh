#!/usr/bin/env bash
# Configures and builds into build/ (Release); warnings are errors under CI.
set -euo pipefail
cd "$(dirname "$0")/.."
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSORIVANTA_WERROR="$werror" >/dev/null
cmake --build build -j"$(nproc)"
