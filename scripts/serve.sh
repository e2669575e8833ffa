#!/usr/bin/env bash
# Installs what is needed, builds the Linux build and starts the server.
# Extra arguments go to the server, for example: scripts/serve.sh --dry-run
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset linux -DKESTROVA_TESTS=OFF
cmake --build --preset linux --target kestrova-server
exec build/linux/kestrova-server "$@"
