# Shared by the whole-run benchmarks: the programs they need, a work folder
# removed at the end, the reference service on a free loopback port, and
# computers that synchronise through the browser stand-in. The script sets
# BIN and BENCH (its name, for messages and its work folder) before sourcing.
# shellcheck shell=bash

BENCH_PASSWORD=bench-password

for program in quorvane-service iexplore.exe regsvr32 reg libBookmark.so; do
  [ -e "$BIN/$program" ] || { echo "$BENCH: $BIN/$program is missing; build first" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "$BENCH: needs GNU time (apt-get install time)" >&2; exit 1; }

unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export QUORVANE_CLOCK=virtual QUORVANE_UI=script:/dev/null
work="$(mktemp -d "${TMPDIR:-/tmp}/quorvane-${BENCH%.sh}-XXXXXX")"
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill -TERM "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# start_service [OPTION...]: the service on a free port ($port); its request
# log (one line per request: time, address, method, path, status, body
# bytes, duration) goes to $work/service.log.
start_service() {
  "$BIN/quorvane-service" "$@" --listen 127.0.0.1:0 --database "$work/service.db" >"$work/service.out" \
    2>"$work/service.log" &
  service_pid=$!
  for _ in $(seq 100); do grep -q '^listening on ' "$work/service.out" && break; sleep 0.1; done
  port="$(sed -n 's/^listening on .*://p' "$work/service.out" | head -1)"
  [ -n "$port" ] || { echo "$BENCH: the service did not start" >&2; exit 1; }
}

add_account() {
  echo "$BENCH_PASSWORD" | "$BIN/quorvane-service" adduser "$1" --database "$work/service.db" >/dev/null
}

# settings <prefix> <afterstart>: the engine's settings file.
settings() {
  printf 'server=127.0.0.1/data\r\nserver.port=%s\r\nsync.afterstart=%s\r\nsync.beforeexit=0\r\n' "$port" "$2" \
    >"$1/profile/AppData/Roaming/BookmarkPlugin/bookmarks_Explorer.cfg"
}

# A computer: prefix, settings, plug-in registered. The credentials are
# typed into the options dialog in its first run (first_run_account).
new_computer() {
  local prefix="$1"
  mkdir -p "$prefix/profile/Favorites" "$prefix/profile/AppData/Roaming/BookmarkPlugin" "$prefix/icons"
  settings "$prefix" 1
  printf 'icons_folder=%s\r\n' "$prefix/icons" >"$prefix/profile/AppData/Roaming/BookmarkPlugin/bookmarks_Explorer2.cfg"
  QUORVANE_PREFIX="$prefix" "$BIN/regsvr32" /s "$BIN/libBookmark.so" >/dev/null
}

# first_run_account <prefix> <user>
first_run_account() {
  printf 'open\nui type 2004 %s\nui type 2005 %s\nui click 2002\nui click 1\npress 1\nquit\n' "$2" "$BENCH_PASSWORD" |
    QUORVANE_PREFIX="$1" "$BIN/iexplore.exe" >"$1.first" 2>&1
  grep -q 'Synchronization completed successfully' "$1.first" || { tail -20 "$1.first" >&2; exit 1; }
}

# fill_favorites <prefix> <n>: n shortcut files in folders of 20, 50 folders
# to a group folder.
fill_favorites() {
  local prefix="$1" n="$2" folders f k dir
  folders=$(((n + 19) / 20))
  for ((f = 0; f < folders; f++)); do
    dir="$prefix/profile/Favorites/Group $((f / 50))/Folder $f"
    mkdir -p "$dir"
    for ((k = 0; k < 20 && f * 20 + k < n; k++)); do
      printf '[InternetShortcut]\r\nURL=https://site%d.example/page\r\n' $((f * 20 + k)) >"$dir/Site $((f * 20 + k)).url"
    done
  done
}

machine_line() {
  printf '%s\n' "machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), load $(cut -d' ' -f1-3 /proc/loadavg)"
}
