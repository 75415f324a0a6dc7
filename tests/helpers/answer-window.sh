#!/bin/sh
# answer-window.sh TITLE KEY COMMAND...: runs COMMAND on a display of its own,
# waits for a visible window titled TITLE, types KEY into it as a user would,
# and exits with COMMAND's status (3 when the window never came, 4 when the
# command did not end after the answer).
title=$1; key=$2; shift 2
here=$(cd "$(dirname "$0")/../.." && pwd)
exec "$here/scripts/with-xvfb" sh -c '
  title=$1; key=$2; shift 2
  "$@" & pid=$!
  i=0
  while [ $i -lt 500 ]; do
    kill -0 $pid 2>/dev/null || break
    win=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
    if [ -n "$win" ]; then
      # GTK ignores synthetic key events: focus the window and type; again
      # until the window takes it.
      xdotool windowfocus "$win" key "$key" 2>/dev/null
      sleep 0.2
    else
      sleep 0.05
    fi
    i=$((i + 1))
  done
  if kill -0 $pid 2>/dev/null; then
    kill -9 $pid; wait $pid
    if [ -z "$win" ]; then exit 3; else exit 4; fi
  fi
  wait $pid
' answer "$title" "$key" "$@"
