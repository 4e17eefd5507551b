#!/bin/sh
# Runs a test (the command line given) with TMPDIR in a temporary folder of its own, and fails
# it when anything is left in that folder afterwards: a test removes what it makes there, and
# what the processes it starts make, child processes that end with _exit among them. The
# folder is open to every user, as /tmp is, for the tests that run work as another user.
#
#   own_temp_folder.sh PROGRAM [ARGUMENT...]
own=$(mktemp -d "${TMPDIR:-/tmp}/pictrim-run-XXXXXX") || exit 1
chmod 1777 "$own"
TMPDIR=$own "$@"
status=$?
left=$(find "$own" -mindepth 1 -maxdepth 3 2>/dev/null | head -n 20)
if [ -n "$left" ]; then
  printf '%s\n' "left in the temporary folder ($own):" "$left" >&2
  [ "$status" -eq 0 ] && status=1
fi
# A test may have left a folder without rights, on purpose or not.
chmod -R u+rwx "$own" 2>/dev/null
rm -rf "$own"
exit "$status"
