#!/usr/bin/env bash
# Installs the built tree into a temporary prefix, checks what a desktop reads
# from it with the distributions' own validators, and starts the installed
# program offscreen from there.
#
#   install_test.sh <build dir> <desktop id> <appstream id> <desktop-file-validate> <appstreamcli>
set -euo pipefail

build=$1 id=$2 appstream=$3 validate_desktop=${4:-} appstreamcli=${5:-}
work=$(mktemp -d)
program=
cleanup() {
  if [ -n "$program" ] && kill -0 "$program" 2>/dev/null; then
    kill -KILL "$program" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }

# The command is a link into the program's own folder, where the updater and
# Assets lie beside it.
link=$prefix/bin/$id
[ -L "$link" ] || fail "$link is not a link"
appdir=$(dirname "$(readlink -f "$link")")
[ "$(basename "$(readlink -f "$link")")" = Pelagon-dev ] || fail "$link does not lead to Pelagon-dev"
case "$(readlink "$link")" in /*) fail "$link is absolute: $(readlink "$link")" ;; esac
for f in Pelagon-dev Pelagon.Updater; do
  [ -x "$appdir/$f" ] || fail "$appdir/$f is missing"
done
for d in Assets/engine Assets/rules; do
  [ -d "$appdir/$d" ] || fail "$appdir/$d is missing"
done
# A multi-size icon file: reserved 0, type 1 (icon), then the number of frames.
ico=$appdir/Assets/Icons/output.ico
[ "$(od -An -tu2 -N6 "$ico" | tr -s ' ')" = " 0 1 6" ] || fail "$ico is not a six-frame icon file"

desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$appstream.metainfo.xml
[ -f "$desktop" ] || fail "$desktop is missing"
[ -f "$metainfo" ] || fail "$metainfo is missing"
grep -qx "Exec=$id" "$desktop" || fail "the desktop entry does not start $id"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metainfo does not launch $id.desktop"

# Every hicolor size is a PNG of that size (width and height from the IHDR chunk).
for size in 16 22 24 32 48 64 128 256 512; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$png" ] || fail "$png is missing"
  [ "$(od -An -tx1 -j1 -N3 "$png" | tr -d ' ')" = 504e47 ] || fail "$png is not a PNG"
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done

if [ -z "$validate_desktop" ] || [ -z "$appstreamcli" ]; then
  echo "desktop-file-validate or appstreamcli is not installed" >&2
  exit 77
fi
out=$("$validate_desktop" "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
out=$("$appstreamcli" validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"

# The program as installed, offscreen, in a home of its own; a network namespace
# of its own (no interface up) keeps its update check on this machine.
if ! unshare -n true 2>/dev/null; then
  echo "network namespaces (unshare -n) are not available here" >&2
  exit 77
fi
home=$work/home
for name in XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR; do
  mkdir -p -m 700 "$home/$name"
  export "$name=$home/$name"
done
export HOME=$home QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=pelagon.app.info=true
unset DISPLAY WAYLAND_DISPLAY
# Started through the link, by its name on the PATH, as the desktop entry does.
PATH=$prefix/bin:$PATH unshare -n "$id" </dev/null >"$work/program.log" 2>&1 &
program=$!
for _ in $(seq 300); do
  grep -q "Main window created" "$work/program.log" && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
grep -q 'Main window created from "qrc:/qt/qml/Pelagon/MainWindow.qml"' "$work/program.log" \
  || { cat "$work/program.log"; fail "the installed program did not show its window"; }
# Started through the link, it runs from its own folder: where it looks for
# Assets/engine/xray and Assets/rules.
[ "$(readlink "/proc/$program/exe")" = "$appdir/Pelagon-dev" ] || fail "the program runs as $(readlink "/proc/$program/exe")"
kill -TERM "$program"
status=0
wait "$program" || status=$?
program=
[ "$status" -eq 0 ] || { cat "$work/program.log"; fail "the installed program exited with $status on SIGTERM"; }
echo "installed into $prefix and started from it"
