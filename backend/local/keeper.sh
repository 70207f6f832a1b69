#!/bin/sh
# Runs the local backend's PostgreSQL ("$@": the server's command line) for as long as its
# standard input, a pipe from the backend, stays open. When the backend ends, however it ends
# (a kill -9 included), the pipe closes and the server is stopped (fast shutdown: sessions end,
# everything committed is kept). A TERM, INT or HUP of this keeper stops it the same way.
"$@" </dev/null &
server=$!
trap 'kill -INT "$server" 2>/dev/null' INT TERM HUP
while read -r _; do :; done
kill -INT "$server" 2>/dev/null
wait "$server"
