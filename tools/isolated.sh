#!/usr/bin/env bash
# Runs a command in a private network namespace with its own loopback when root may make
# one: the library binds fixed ports, so other tests and programs on the machine never
# meet it. Elsewhere the command runs on the shared loopback, unless ZRN_NETNS=required
# (ctest sets it where the build found namespaces): then it fails rather than share it.
set -euo pipefail
if [ "$(id -u)" = 0 ] && command -v ip >/dev/null && unshare -n true 2>/dev/null; then
  exec unshare -n -- bash -c 'ip link set lo up && exec "$@"' isolated "$@"
fi
if [ "${ZRN_NETNS:-}" = required ]; then
  echo "ZRN_NETNS=required: no network namespace could be made for: $*" >&2
  exit 1
fi
exec "$@"
