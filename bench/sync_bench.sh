#!/usr/bin/env bash
# Whole synchronisation through the browser stand-in, timed against a floor.
#
# For N bookmarks (default 1000 and 10000) in folders of 20, a computer that
# has synchronised before changes one bookmark while another computer has
# added one on the service; its next start-up run then does the whole
# work: read the Favorites, GET the service's full list, merge with the
# cache, PUT the result, write the Favorites back. That run (the whole
# iexplore.exe process) is timed against the floor: copying the same
# Favorites tree and making the copy durable (cp -a, sync -f: the apply
# flushes what it built before it swaps it in) plus one GET and one PUT of
# the same document with curl. Each is timed after a sync, so that neither
# pays for what the other wrote. Also reported: the CPU time (user + system) and the peak resident
# memory of iexplore.exe (GNU time).
# Each figure is the median of REPEATS runs (default 3). Loopback only;
# everything lives in a temporary folder that is removed at the end.
#   bench/sync_bench.sh [--repeats R] [--wrap COMMAND] [N...]
#   bench/sync_bench.sh --help
# --wrap runs the timed iexplore.exe under COMMAND, for profiling, e.g.
#   --wrap "valgrind --tool=massif --massif-out-file=/tmp/massif.out"
#   --wrap "perf record -g -o /tmp/perf.data"
# Uses build/bin (build it first: cmake --build build --target iexplore
# regsvr32 reg Bookmark quorvane-service).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BIN="${QUORVANE_BIN:-$ROOT/build/bin}"

repeats=3
wrap=""
sizes=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --repeats|--wrap)
      [ $# -ge 2 ] || { echo "sync_bench.sh: $1 needs a value (see --help)" >&2; exit 2; }
      if [ "$1" = --repeats ]; then repeats="$2"; else wrap="$2"; fi
      shift ;;
    *[!0-9]*) echo "sync_bench.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
    *) sizes+=("$1") ;;
  esac
  shift
done
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000)
BENCH=sync_bench.sh
source "$ROOT/bench/bench_common.sh"
start_service --quiet
url="http://127.0.0.1:$port/data"

startup_run() { QUORVANE_PREFIX="$1" "$BIN/iexplore.exe" <<<$'open\nquit' >"$1.run" 2>&1; }

machine_line
printf '%-8s %10s %10s %10s %8s %10s %10s %10s\n' bookmarks "sync (s)" "sync cpu" "floor (s)" ratio "cp -a (s)" "get+put(s)" "peak RSS"

declare -A sync_time
account=0
for n in "${sizes[@]}"; do
  account=$((account + 1))
  query="user=bench$account&pass=$BENCH_PASSWORD"
  add_account "bench$account"
  a="$work/a$n" b="$work/b$n"
  new_computer "$a"
  new_computer "$b"
  fill_favorites "$a" "$n"
  # Both computers synchronised: a uploads, b takes the list.
  first_run_account "$a" "bench$account"
  first_run_account "$b" "bench$account"

  syncs=() cpus=() floors=() copies=() transfers=() peaks=()
  for ((r = 0; r < repeats; r++)); do
    # The other computer adds a bookmark on the service; this one changes
    # one locally. (An edit on the other side would lose to any local
    # change and leave nothing to write back.)
    printf '[InternetShortcut]\r\nURL=https://new%d.example/\r\n' "$r" >"$a/profile/Favorites/Group 0/Folder 0/New $r.url"
    startup_run "$a"
    printf '[InternetShortcut]\r\nURL=https://local%d.example/\r\n' "$r" >"$b/profile/Favorites/Group 0/Folder 0/Site 1.url"
    # Nothing written earlier (the last floor's copy) is left for the run's
    # flush to pay for.
    sync -f "$work"
    start=$(now)
    /usr/bin/time -f '%M %U %S' -o "$work/rss" env QUORVANE_PREFIX="$b" $wrap "$BIN/iexplore.exe" <<<$'open\nquit' >"$b.run" 2>&1
    end=$(now)
    grep -q 'Uploading has been finished successfully' "$b.run" || { echo "sync_bench.sh: the run did not upload" >&2; tail -5 "$b.run" >&2; exit 1; }
    grep -q 'Output data to browser is: <?xml' "$b.run" || { echo "sync_bench.sh: the run wrote nothing back" >&2; exit 1; }
    syncs+=("$(calc "$end - $start")")
    read -r rss user system <"$work/rss"
    peaks+=("$rss")
    cpus+=("$(calc "$user + $system")")

    # The floor: the same tree copied, the same document fetched and sent.
    rm -rf "$work/copy"
    curl -s -o "$work/list.xml" "$url?$query&function=get"
    sync -f "$work"
    start=$(now)
    cp -a "$b/profile/Favorites" "$work/copy"
    sync -f "$work/copy"
    middle=$(now)
    curl -s -o "$work/list.xml" "$url?$query&function=get"
    curl -s -o /dev/null -X PUT --data-binary @"$work/list.xml" "$url?$query&function=put"
    end=$(now)
    copies+=("$(calc "$middle - $start")")
    transfers+=("$(calc "$end - $middle")")
    floors+=("$(calc "$end - $start")")
  done
  s=$(printf '%s\n' "${syncs[@]}" | median)
  fl=$(printf '%s\n' "${floors[@]}" | median)
  c=$(printf '%s\n' "${copies[@]}" | median)
  t=$(printf '%s\n' "${transfers[@]}" | median)
  p=$(printf '%s\n' "${peaks[@]}" | median)
  u=$(printf '%s\n' "${cpus[@]}" | median)
  sync_time[$n]=$s
  printf '%-8s %10.3f %10.3f %10.3f %8.2f %10.3f %10.3f %7.1f MiB\n' "$n" "$s" "$u" "$fl" "$(calc "$s / $fl")" "$c" "$t" \
    "$(calc "$p / 1024")"
  rm -rf "$a" "$b" "$work/copy"
done
if [ -n "${sync_time[1000]:-}" ] && [ -n "${sync_time[10000]:-}" ]; then
  printf 'growth: the 10000 run takes %.2f times the 1000 run\n' "$(calc "${sync_time[10000]} / ${sync_time[1000]}")"
fi
