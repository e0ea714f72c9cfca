#!/usr/bin/env bash
# Runs every test of an existing build: the unit and host-level tests through ctest.
set -euo pipefail

build="${1:?build folder}"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
