#!/bin/sh
# Runs a test suite in a network namespace of its own, so that servers started
# by the tests (and their mDNS announcements) never reach the machine's real
# network. Besides loopback the namespace has one veth interface (its peer left unconnected) with a
# documentation address and the default route, which stands in for a LAN:
# whatever is sent there is discarded.
set -e
exec unshare --net -- sh -c '
  ip link set lo up &&
  ip link add eth0 type veth peer name lanpeer0 &&
  ip link set lanpeer0 up &&
  ip link set eth0 up &&
  ip addr add 192.0.2.10/24 dev eth0 &&
  ip route add default via 192.0.2.1 dev eth0 &&
  exec "$@"' sh "$@"
