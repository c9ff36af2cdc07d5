#!/usr/bin/env bash
# Runs a command in a private network namespace with its own loopback when root may make
# one: the library binds fixed ports, so other tests and programs on the machine never
# meet it. Elsewhere the command runs on the shared loopback.
set -euo pipefail
if [ "$(id -u)" = 0 ] && command -v ip >/dev/null && unshare -n true 2>/dev/null; then
  exec unshare -n -- bash -c 'ip link set lo up && exec "$@"' isolated "$@"
fi
exec "$@"
