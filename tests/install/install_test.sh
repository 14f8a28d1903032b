#!/usr/bin/env bash
# The installation of a built tree and its Debian package:
# - `cmake --install` into a staging prefix puts the programs, resources,
#   desktop entry, icon, AppStream metadata and udev rule in place, the
#   desktop entry and the metadata are valid, and the fonts are links to the
#   system's files, not copies;
# - the installed program, moved to another folder, finds its resources in
#   <prefix>/share/orvik and nowhere else (without them it stops and says
#   where it looked), and shows an emulated keyboard's page lit on a real X
#   server;
# - CPack packs the same tree into a .deb that holds all of it and the
#   rule generated from the supported-device table, declares what the
#   program loads at run time, and whose postinst reloads udev where udev
#   runs and goes on where it does not.
# The tree must be built (ctest runs after the build).
#   install_test.sh BUILD_TREE GENERATED_UDEV_RULES
set -euo pipefail
build=$1
rules=$2
# shellcheck source=../support/x_session.sh
source "$(dirname "$0")/../support/x_session.sh"

app_id=org.orvik.orvik
fonts=(Simplified_Chinese.ttf Vantor-Regular.otf NotoSansThai-Regular.ttf NotoSansCJKtc-Regular.otf)
installed=(
  bin/orvik bin/orvik-probe
  share/orvik/skin/res.xml share/orvik/DefaultData/keyboard.Json
  "share/applications/$app_id.desktop" share/icons/hicolor/scalable/apps/orvik.svg
  "share/metainfo/$app_id.metainfo.xml" lib/udev/rules.d/70-orvik.rules
)

# --- cmake --install into a staging prefix ---
stage=$work/stage
cmake --install "$build" --prefix "$stage" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
for f in "${installed[@]}"; do
  [ -f "$stage/$f" ] || fail "cmake --install did not install $f"
done
[ -x "$stage/bin/orvik" ] || fail "the installed program is not executable"
for f in "${fonts[@]}"; do
  link=$stage/share/orvik/Font/$f
  [ -L "$link" ] || fail "share/orvik/Font/$f is not a link to a system font"
  [[ "$(readlink "$link")" == /usr/share/fonts/* ]] || fail "share/orvik/Font/$f points to $(readlink "$link")"
done
cmp -s "$rules" "$stage/lib/udev/rules.d/70-orvik.rules" ||
  fail "the installed udev rule is not the one generated from the supported-device table"
desktop-file-validate "$stage/share/applications/$app_id.desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net "$stage/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "the AppStream metadata is not valid"; }
grep -qx 'Icon=orvik' "$stage/share/applications/$app_id.desktop" || fail "the desktop entry names another icon"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
  "$stage/share/metainfo/$app_id.metainfo.xml" || fail "the metadata names another desktop entry"
echo "ok: cmake --install puts programs, resources, desktop entry, icon, metadata and udev rule in place"

# Moved to another folder, the program can only find what it finds from
# where it is: no path of the build tree or of the staging prefix is used.
prefix=$work/elsewhere/prefix
mkdir -p "$work/elsewhere"
mv "$stage" "$prefix"

start_x_server
start_session_bus
use_private_home

# Without its skin in <prefix>/share/orvik the program looks nowhere else.
mv "$prefix/share/orvik/skin" "$prefix/share/orvik/skin.away"
status=0
timeout 20 "$prefix/bin/orvik" --simulate keyboard >"$work/noskin.log" 2>&1 || status=$?
mv "$prefix/share/orvik/skin.away" "$prefix/share/orvik/skin"
[ "$status" = 1 ] || { cat "$work/noskin.log" >&2; fail "without its skin the program ended with $status"; }
grep -qF "cannot load the skin from $prefix/share/orvik/skin" "$work/noskin.log" ||
  { cat "$work/noskin.log" >&2; fail "without its skin the program did not say it looked in $prefix/share/orvik"; }
echo "ok: the moved program looks for its skin in its own prefix's share/orvik only"

"$prefix/bin/orvik" --simulate keyboard --debug >"$work/keyboard.log" 2>&1 &
program=$!
pids+=("$program")
title="ORVIK TZ4100 Torunament Brenn RGB"
visible() { xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; }
wait_for 20 visible || { tail -20 "$work/keyboard.log" >&2; fail "the installed program's window did not appear"; }
grep -qF "resource folder: $prefix/share/orvik" "$work/keyboard.log" ||
  fail "the installed program did not take its resources from $prefix/share/orvik"
win=$(xdotool search --onlyvisible --name "$title" | head -1)
eval "$(xdotool getwindowgeometry --shell "$win")"
# The program lights the keys while its window is active or under the pointer.
xdotool mousemove $((X + WIDTH / 2)) $((Y + 20))
crop="$((WIDTH * 8 / 10))x$((HEIGHT * 3 / 10))+$((X + WIDTH / 10))+$((Y + HEIGHT * 35 / 100))"
saturation=0
for _ in $(seq 30); do
  import -window root -crop "$crop" +repage "$work/keys.png"
  saturation=$(convert "$work/keys.png" -colorspace HSL -channel G -separate -format '%[fx:mean]' info:)
  awk -v s="$saturation" 'BEGIN { exit !(s > 0.15) }' && break
  sleep 0.5
done
awk -v s="$saturation" 'BEGIN { exit !(s > 0.15) }' ||
  fail "the installed program's keyboard page is not lit (mean saturation $saturation)"
kill -0 "$program" 2>/dev/null || fail "the installed program died"
echo "ok: the moved program shows the emulated keyboard's page lit (saturation $saturation)"
kill "$program"
wait "$program" 2>/dev/null || true

# --- the Debian package of the same tree ---
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/deb/orvik_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no orvik_*.deb"
deb=${debs[0]}
dpkg-deb -c "$deb" >"$work/contents.txt"
for f in "${installed[@]}"; do
  grep -qE " \./usr/$f( |$)" "$work/contents.txt" || fail "the package does not hold /usr/$f"
done
for f in "${fonts[@]}"; do
  grep -qE "^l.* \./usr/share/orvik/Font/$f -> /usr/share/fonts/" "$work/contents.txt" ||
    fail "the package does not link /usr/share/orvik/Font/$f to a system font"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/udev/rules.d/70-orvik.rules >"$work/deb.rules"
cmp -s "$rules" "$work/deb.rules" || fail "the package's udev rule is not the one generated from the table"
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libudev1 qt6-qpa-plugins libqt6svg6 fonts-wqy-microhei fonts-roboto-unhinted \
         fonts-noto-core fonts-noto-cjk; do
  [[ ", $depends," == *", $p"[\ ,]* ]] || fail "the package does not depend on $p (Depends: $depends)"
done
echo "ok: the package holds programs, resources, desktop entry, icon, metadata and rule; Depends: $depends"

# The postinst: udev reloaded and the hidraw devices triggered where udev
# runs; a machine without a running udev (a container) or without udevadm
# at all installs the package all the same.
mkdir -p "$work/control" "$work/fake"
dpkg-deb -e "$deb" "$work/control"
[ -x "$work/control/postinst" ] || fail "the package has no executable postinst"
cat >"$work/fake/udevadm" <<EOF
#!/bin/sh
echo "\$*" >>"$work/udevadm.calls"
exit \${FAKE_UDEVADM_STATUS:-0}
EOF
chmod +x "$work/fake/udevadm"
PATH=$work/fake:$PATH "$work/control/postinst" configure || fail "postinst failed with udev running"
[ "$(cat "$work/udevadm.calls")" = $'control --reload-rules\ntrigger --subsystem-match=hidraw' ] ||
  fail "postinst did not reload the rules and trigger hidraw: $(cat "$work/udevadm.calls")"
rm "$work/udevadm.calls"
FAKE_UDEVADM_STATUS=1 PATH=$work/fake:$PATH "$work/control/postinst" configure ||
  fail "postinst failed without a running udev"
[ "$(cat "$work/udevadm.calls")" = "control --reload-rules" ] ||
  fail "postinst went on after udev refused the reload: $(cat "$work/udevadm.calls")"
PATH=$work/bare "$work/control/postinst" configure || fail "postinst failed without udevadm"
echo "ok: postinst reloads udev and triggers hidraw, and tolerates a machine without udev"
echo "install and package checks passed"
