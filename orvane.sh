#!/usr/bin/env bash
# One entry point for a fresh machine:
#   ./orvane.sh run    install what is missing, build, start the standalone Orvane
#   ./orvane.sh test   install what is missing, build, run every test
set -euo pipefail

root="$(cd "$(dirname "$0")" && pwd)"
build="${OVN_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
OVN_BUILD_DIR="$build" "$root/scripts/build.sh"

case "${1:-run}" in
    run)
        exec "$build/Orvane_artefacts/Release/Standalone/Orvane"
        ;;
    test)
        "$root/scripts/test.sh" "$build"
        ;;
    *)
        echo "usage: $0 [run|test]" >&2
        exit 2
        ;;
esac
