#!/bin/sh
# Runs the loopback load client against the Windows build under Wine, with its
# real input backend, on a private Xvfb display and a fresh Wine prefix. It runs
# in a network namespace of its own, so the server never announces on the real
# network; display, prefix and temporary folder are removed at the end.
# Usage: bench/wine_bench.sh LOAD_CLIENT KESTROVA_SERVER_EXE [ROUND_TRIPS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KESTROVA_BENCH_ISOLATED:-}" ]; then
  export KESTROVA_BENCH_ISOLATED=1
  exec "$here/../tests/isolated.sh" "$here/wine_bench.sh" "$@"
fi
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: bench/wine_bench.sh LOAD_CLIENT KESTROVA_SERVER_EXE [ROUND_TRIPS]" >&2
  exit 2
fi
client=$(realpath "$1")
exe=$(realpath "$2")
shift 2

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=wineserver

# Nothing of the caller's Wine, desktop or configuration reaches the run.
for name in $(env | sed -n 's/^\(WINE[A-Za-z0-9_]*\|XDG_[A-Za-z0-9_]*\|KESTROVA_[A-Za-z0-9_]*\)=.*/\1/p'); do
  unset "$name"
done
unset WAYLAND_DISPLAY

root=$(mktemp -d /tmp/kestrova-winebench-XXXXXX)
xvfb_pid=
cleanup() {
  WINEPREFIX="$root/prefix" "$wineserver" -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks the first free display number and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$root/display" >/dev/null 2>&1 &
xvfb_pid=$!
tries=0
until [ -s "$root/display" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 300 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "wine_bench: Xvfb did not start" >&2
    exit 1
  fi
  sleep 0.1
done

export WINEPREFIX="$root/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  DISPLAY=":$(head -n 1 "$root/display")" LANG=C.UTF-8 NO_COLOR=1 HOME="$root"
echo "wine: preparing a fresh prefix on display $DISPLAY..."
"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w

status=0
"$client" "$@" -- "$wine" "$exe" || status=$?
exit $status
