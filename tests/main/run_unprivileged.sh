#!/bin/sh
# Root reads files of mode 000 and writes into read-only folders, so the
# permission failures are only provoked as an ordinary user: when the suite
# runs as root, run the command tests again as "nobody".
set -eu
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the permission cases already ran"
  exit 0
fi
cd /tmp
exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$1"
