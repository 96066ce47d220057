#!/bin/sh
# Runs tmux as a whole program on stream files: a detached tmux server (80 x 24, 176 rows
# of history: 200 in all, as the other engines keep) whose pane copies a stream file to
# its pty. Prints the server's own CPU cost as "STREAM_tmux_mib_s: N" (MiB per CPU second
# of the server process, from /proc/PID/schedstat; the copying program is not counted),
# best of REPS runs, each on a new server.
#
#   tmux_pane.sh DIR REPS SCREENS STREAM...
#
# DIR/STREAM.vt holds each stream. The pane's pty is raw, so that line feeds reach tmux
# as they are in the file. The end of a run is known by a window title the pane sets
# after the stream: tmux has parsed everything before it. SCREENS (or "-" for none) gets
# the last run's screen as tmux-STREAM.screen: 24 rows, then "cursor ROW COL".
set -eu
dir=$1
reps=$2
screens=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'set -g history-limit 176\nset -g status off\n' >"$work/tmux.conf"
marker="velmora-stream-done"

cpu_ns() { cut -d' ' -f1 "/proc/$1/schedstat"; }

for name in "$@"; do
  file="$dir/$name.vt"
  size=$(stat -c %s "$file")
  best=""
  rep=0
  while [ "$rep" -lt "$reps" ]; do
    rep=$((rep + 1))
    # A server of its own per run: a new one on the socket of a server still shutting
    # down would find it going away.
    socket="velmora-bench-$$-$rep"
    tmux -L "$socket" -f "$work/tmux.conf" new-session -d -x 80 -y 24 -s bench \
      "stty raw -echo; tmux -L $socket wait-for go; cat '$file'; printf '\\033]2;$marker\\007'; tmux -L $socket wait-for -S done; exec sleep 600"
    pid=$(tmux -L "$socket" display -p '#{pid}')
    before=$(cpu_ns "$pid")
    tmux -L "$socket" wait-for -S go
    tmux -L "$socket" wait-for done
    # The title is set after the stream's last byte: once tmux shows it, it has read all.
    tries=0
    until [ "$(tmux -L "$socket" display -p -t bench '#{pane_title}')" = "$marker" ]; do
      tries=$((tries + 1))
      if [ "$tries" -gt 1000 ]; then
        echo "tmux_pane.sh: tmux did not finish $name" >&2
        tmux -L "$socket" kill-server
        exit 1
      fi
      sleep 0.01
    done
    after=$(cpu_ns "$pid")
    used=$((after - before))
    if [ -z "$best" ] || [ "$used" -lt "$best" ]; then best=$used; fi
    if [ "$rep" -eq "$reps" ] && [ "$screens" != "-" ]; then
      out="$screens/tmux-$name.screen"
      tmux -L "$socket" capture-pane -p -t bench | awk '{ printf "%-80s\n", $0 }' >"$out"
      tmux -L "$socket" display -p -t bench 'cursor #{e|+:#{cursor_y},1} #{e|+:#{cursor_x},1}' >>"$out"
    fi
    tmux -L "$socket" kill-server
    tries=0
    # Gone, or a zombie nobody has reaped yet: either way it has let go of everything.
    while [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null || echo Z)" != Z ] &&
      [ "$tries" -lt 500 ]; do
      tries=$((tries + 1))
      sleep 0.01
    done
  done
  awk -v n="$name" -v size="$size" -v ns="$best" \
    'BEGIN { printf "%s_tmux_mib_s: %.1f\n", n, (size / 1048576) / (ns / 1e9) }'
done
