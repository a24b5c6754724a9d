#!/usr/bin/env bash
# An installed tree works wherever it is put: installs the build into a
# temporary prefix, moves the prefix elsewhere and runs the demo from the
# moved tree (the service and its administration, reg, regsvr32, and the
# browser stand-in with the plug-in and the engine), on two computers.
# Every program and library must find the project's libraries inside the
# tree, through run paths relative to itself.
#   test_installed_tree.sh BUILD_DIR
set -euo pipefail
build="$1"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quorvane-installed-XXXXXX")"
trap 'rm -rf "$work"' EXIT

"${CMAKE:-cmake}" --install "$build" --prefix "$work/installed" >"$work/install.log"
mv "$work/installed" "$work/moved"
tree="$work/moved"

failed=0
for file in "$tree"/bin/* "$tree"/lib/quorvane/*.so; do
  runpath="$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')"
  case "$runpath" in
    '$ORIGIN' | '$ORIGIN/'*) ;;
    *) echo "$file: run path \"$runpath\" is not relative to the file"; failed=1 ;;
  esac
  # "not found" leaves "not" in the third field, which is outside the tree too.
  while read -r library; do
    case "$library" in
      "$tree"/*) ;;
      *) echo "$file: loads the project's library from \"$library\", outside the tree"; failed=1 ;;
    esac
  done < <(ldd "$file" | awk '/lib(platform|corvex|Bookmark)\.so/ { print $3 }')
done
for program in quorvane-service iexplore.exe regsvr32 reg corvex-settings corvex-client; do
  "$tree/bin/$program" --version 2>/dev/null | grep -q ' [0-9][0-9.]*$' ||
    { echo "$program --version: no version"; failed=1; }
done
[ $failed -eq 0 ] || exit 1

# Under the sanitizers, the hosts' known leak reports of unloaded libraries
# are suppressed as in the end-to-end tests (with full stacks, so that they
# are recognised).
export LSAN_OPTIONS="suppressions=$source_dir/tests/support/host_lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
if ! "$source_dir/scripts/demo" --installed "$tree" >"$work/demo.out" 2>&1; then
  cat "$work/demo.out"
  echo "the demo failed on the installed tree"
  exit 1
fi
# Both comparisons: after the first synchronisations and after the change.
if [ "$(grep -c '=> all three equal' "$work/demo.out")" -ne 2 ]; then
  cat "$work/demo.out"
  echo "the computers and the service did not end up equal"
  exit 1
fi
echo "the moved tree ran the demo: $(grep -c '^   | engine:' "$work/demo.out") engine events"
