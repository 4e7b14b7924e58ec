#!/bin/sh
# user_namespace.sh COMMAND...: runs COMMAND as the root of a user namespace of its own when not
# root and the machine allows one, and as it is otherwise. A test binary under qemu-user cannot
# enter one by itself: qemu-user runs a thread of its own, and a process of more than one thread
# is given no user namespace.
if [ "$(id -u)" -ne 0 ] && unshare --user --map-root-user true 2>/dev/null; then
  exec unshare --user --map-root-user -- "$@"
fi
exec "$@"
