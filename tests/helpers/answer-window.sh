#!/bin/sh
# answer-window.sh TITLE KEY COMMAND...: runs COMMAND on a display of its own,
# waits for a window titled TITLE, types KEY into it as a user would, and
# exits with COMMAND's status (3 when the window never came).
title=$1; key=$2; shift 2
here=$(cd "$(dirname "$0")/../.." && pwd)
exec "$here/scripts/with-xvfb" sh -c '
  title=$1; key=$2; shift 2
  "$@" & pid=$!
  i=0; win=
  while [ $i -lt 250 ] && [ -z "$win" ]; do
    win=$(xdotool search --name "^$title\$" 2>/dev/null | head -n 1)
    [ -n "$win" ] || sleep 0.04
    i=$((i + 1))
  done
  if [ -z "$win" ]; then kill $pid; wait $pid; exit 3; fi
  # GTK ignores synthetic key events: focus the window and type.
  xdotool windowfocus --sync "$win" key "$key" 2>/dev/null
  wait $pid
' answer "$title" "$key" "$@"
