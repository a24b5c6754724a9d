#!/usr/bin/env bash
# The Debian package of the service: builds it with cpack from the build
# folder, checks its files and dependencies, unpacks it with dpkg -x into a
# temporary root and runs the service from there with the packaged
# configuration file (the command line moves it to a free port and a
# temporary database): "listening on", an account, one request, a stop.
#   test_package.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/quorvane-package-XXXXXX")"
service_pid=""
cleanup() {
  [ -z "$service_pid" ] || kill -KILL "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "$*"
  exit 1
}

(cd "$build" && "${CPACK:-cpack}" -G DEB -B "$work/pack") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack failed"
}
debs=("$work"/pack/quorvane-service_*.deb)
[ -f "${debs[0]}" ] || { cat "$work/cpack.log"; fail "no quorvane-service package"; }
deb="${debs[0]}"

dpkg-deb -c "$deb" | awk '{ print $NF }' >"$work/contents"
for path in ./usr/bin/quorvane-service ./usr/lib/quorvane/libplatform.so \
  ./usr/lib/systemd/system/quorvane-service.service ./usr/lib/systemd/system/quorvane-service@.service \
  ./etc/quorvane/quorvane-service.conf ./usr/share/doc/quorvane-service/haproxy.cfg; do
  grep -qxF "$path" "$work/contents" || { cat "$work/contents"; fail "the package lacks $path"; }
done
for unwanted in iexplore regsvr32 libBookmark libcorvex _test replay_ fuzz; do
  ! grep -q "$unwanted" "$work/contents" || fail "the package holds $(grep "$unwanted" "$work/contents")"
done
# Found by dpkg-shlibdeps from the program and its library.
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libc6 libsqlite3 libsodium libssl3 libcurl; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
dpkg-deb -I "$deb" conffiles | grep -qx /etc/quorvane/quorvane-service.conf ||
  fail "the configuration file is not a conffile"

dpkg -x "$deb" "$work/root"
root="$work/root"
unit="$root/usr/lib/systemd/system/quorvane-service.service"
grep -qx 'ExecStart=/usr/bin/quorvane-service --config /etc/quorvane/quorvane-service.conf' "$unit" ||
  fail "the unit starts something else: $(grep ExecStart= "$unit")"
grep -qx 'StateDirectory=quorvane' "$unit" || fail "the unit has no state directory"

program="$root/usr/bin/quorvane-service"
config="$root/etc/quorvane/quorvane-service.conf"
"$program" --version | grep -qx 'quorvane-service [0-9][0-9.]*' || fail "--version: $("$program" --version)"
echo 'pass word 1' | "$program" adduser tess --config "$config" --database "$work/service.db" >/dev/null
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
"$program" --config "$config" --listen 127.0.0.1:0 --database "$work/service.db" \
  >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 300); do
  grep -q '^listening on ' "$work/service.out" && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$work/service.err"; fail "the service ended at start"; }
  sleep 0.05
done
address="$(sed -n 's/^listening on //p' "$work/service.out")"
[ -n "$address" ] || fail "the service did not say where it listens"
status="$(curl -s -o "$work/answer" -w '%{http_code}' \
  "http://$address/data?user=tess&pass=pass%20word%201&function=get")"
[ "$status" = 200 ] && grep -q '^<?xml' "$work/answer" || fail "GET answered $status: $(cat "$work/answer")"
kill -TERM "$service_pid"
status=0
wait "$service_pid" || status=$?
service_pid=""
[ $status -eq 0 ] || { cat "$work/service.err"; fail "the service ended with status $status"; }
grep -q 'GET /data 200 ' "$work/service.err" || fail "no request log: $(cat "$work/service.err")"
echo "$(basename "$deb"): $(wc -l <"$work/contents") entries, Depends: $depends"
