#!/usr/bin/env bash
# Runs in which nothing changed, through the browser stand-in.
#
# For N bookmarks (default 1000, 10000 and 100000) in folders of 20, a
# computer synchronises, then runs again once its files are older than the
# file system's time resolution, so that its read is kept. Then timed, each
# as a whole iexplore.exe process (open, start-up run, quit):
#   idle   a start-up run with nothing changed: the kept read is sent and the
#          service answers "skip";
#   full   the same run with the kept read and the engine's agreed-state
#          record removed, so that it reads the Favorites and parses the
#          lists as every run did before;
#   empty  the host with the plug-in loaded and no synchronisation (no
#          start-up run), on the same computer.
# Reported: wall time, CPU time (user + system) and peak resident memory of
# iexplore.exe (GNU time), and the body bytes of the service's answer to the
# run's download (from the service's request log). Each figure is the
# median of REPEATS runs (default 3). Loopback only; everything lives in a
# temporary folder that is removed at the end.
#   bench/idle_bench.sh [--repeats R] [N...]
#   bench/idle_bench.sh --help
# Uses build/bin (build it first: cmake --build build --target iexplore
# regsvr32 reg Bookmark quorvane-service).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BIN="${QUORVANE_BIN:-$ROOT/build/bin}"

repeats=3
sizes=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --repeats)
      [ $# -ge 2 ] || { echo "idle_bench.sh: --repeats needs a number" >&2; exit 2; }
      repeats="$2"; shift ;;
    *[!0-9]*) echo "idle_bench.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
    *) sizes+=("$1") ;;
  esac
  shift
done
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)
BENCH=idle_bench.sh
source "$ROOT/bench/bench_common.sh"
start_service

# The registry copy of the settings decides whether a start-up run happens.
set_afterstart() {
  QUORVANE_PREFIX="$1" "$BIN/reg" add 'HKCU\Software\Veltrane Inc.\Quorvane\Explorer' /v sync_afterstart \
    /t REG_DWORD /d "$2" /f >/dev/null
  settings "$1" "$2"
}
# timed <prefix> <label>: one host process; appends "wall cpu rss bytes".
timed() {
  local lines_before start end rss user system bytes
  lines_before=$(wc -l <"$work/service.log")
  sync -f "$work"
  start=$(now)
  /usr/bin/time -f '%M %U %S' -o "$work/rss" env QUORVANE_PREFIX="$1" "$BIN/iexplore.exe" <<<$'open\nquit' >"$1.$2" 2>&1
  end=$(now)
  read -r rss user system <"$work/rss"
  bytes=$(tail -n +"$((lines_before + 1))" "$work/service.log" | awk '$4 == "GET" { b = $7 } END { print b + 0 }')
  echo "$(calc "$end - $start") $(calc "$user + $system") $rss $bytes" >>"$work/$2"
}
report() {
  local label="$1" n="$2"
  local w c m b
  w=$(cut -d' ' -f1 "$work/$label" | median)
  c=$(cut -d' ' -f2 "$work/$label" | median)
  m=$(cut -d' ' -f3 "$work/$label" | median)
  b=$(cut -d' ' -f4 "$work/$label" | median)
  printf '%-9s %-6s %10.3f %10.3f %9.1f MiB %12s\n' "$n" "$label" "$w" "$c" "$(calc "$m / 1024")" "$b"
}

machine_line
printf '%-9s %-6s %10s %10s %13s %12s\n' bookmarks run "wall (s)" "cpu (s)" "peak RSS" "GET bytes"

account=0
for n in "${sizes[@]}"; do
  account=$((account + 1))
  add_account "bench$account"
  a="$work/a$n"
  new_computer "$a"
  fill_favorites "$a" "$n"
  first_run_account "$a" "bench$account"
  # Older than the file system's time resolution: the next read is kept.
  sleep 2.5
  QUORVANE_PREFIX="$a" "$BIN/iexplore.exe" <<<$'open\nquit' >"$a.keep" 2>&1
  [ -e "$a/profile/AppData/Roaming/BookmarkPlugin/favoritesread.dat" ] ||
    { echo "idle_bench.sh: the read was not kept" >&2; tail -5 "$a.keep" >&2; exit 1; }
  rm -f "$work/idle" "$work/full" "$work/empty"
  for ((r = 0; r < repeats; r++)); do
    timed "$a" idle
    grep -q 'nothing changed since the last read' "$a.idle" || { echo "idle_bench.sh: the idle run read the folder" >&2; exit 1; }
    grep -q "'type'='skip'" "$a.idle" || { echo "idle_bench.sh: the idle run was not answered skip" >&2; exit 1; }
  done
  for ((r = 0; r < repeats; r++)); do
    rm -f "$a/profile/AppData/Roaming/BookmarkPlugin/favoritesread."* \
      "$a/profile/AppData/Roaming/BookmarkPlugin/bookmarksagreed_Explorer.txt"
    timed "$a" full
    grep -q 'nothing changed since the last read' "$a.full" && { echo "idle_bench.sh: the full run used the kept read" >&2; exit 1; }
  done
  set_afterstart "$a" 0
  for ((r = 0; r < repeats; r++)); do
    timed "$a" empty
    grep -q 'Sychronization has been started' "$a.empty" && { echo "idle_bench.sh: the empty run synchronised" >&2; exit 1; }
  done
  report idle "$n"
  report full "$n"
  report empty "$n"
  rm -rf "$a"
done
