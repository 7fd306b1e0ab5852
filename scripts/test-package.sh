#!/usr/bin/env bash
# The packages as people get them. Builds the Debian package and the Windows zip
# (scripts/package.sh, into build/package-test/dist), lints the package, checks the zip (the
# program with a README and the license for Windows users) and the checksums, then installs the
# package with dpkg, validates the installed desktop entry and AppStream metadata (pedantic
# findings fail too), starts the installed halvik from PATH on a display of its own (Xvfb with
# openbox), restores its window with `wmctrl -a Halvik` as its manual page says, takes a
# screenshot, closes it and expects exit code 0, and purges the package again, checking that
# nothing of it is left. Installs what it needs; dpkg needs root (or sudo).
# Usage: scripts/test-package.sh   (leaves build/package-test/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/package-test
started=$SECONDS
# The real ImageMagick, whatever else the PATH holds.
convert=/usr/bin/convert display=/usr/bin/display import=/usr/bin/import

bash scripts/deps.sh package-checks display
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

echo "== package"
rm -rf "$out"
mkdir -p "$out"
fail() {
  echo "package: FAIL: $*"
  exit 1
}

# ---- Build
if ! HALVIK_DIST=$out/dist HALVIK_WERROR=ON bash scripts/package.sh all >"$out/package.log" 2>&1; then
  tail -n 40 "$out/package.log"
  fail "scripts/package.sh failed; full log: $out/package.log"
fi
deb=$(echo "$out"/dist/halvik_*.deb)
zip=$(echo "$out"/dist/halvik-*-windows-x86_64.zip)
[ -f "$deb" ] && [ -f "$zip" ] || fail "the .deb or the zip is missing from $out/dist"
(cd "$out/dist" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not match"
[ "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = "LICENSE.txt README.txt halvik.exe " ] ||
  fail "the zip holds $(unzip -Z1 "$zip" | tr '\n' ' '), not halvik.exe, README.txt and LICENSE.txt"
# The zip's text is the Windows users' README and the license, every line ended as Windows ends it.
for pair in README.txt:data/windows/README.txt LICENSE.txt:LICENSE; do
  unzip -p "$zip" "${pair%%:*}" >"$out/zip-text"
  tr -d '\r' <"$out/zip-text" | cmp -s - "${pair#*:}" || fail "the zip's ${pair%%:*} is not ${pair#*:}"
  [ "$(grep -c $'\r$' "$out/zip-text")" = "$(wc -l <"$out/zip-text")" ] || fail "the zip's ${pair%%:*} has lines not ended with CR LF"
done

# ---- Lint: errors fail; the rest is shown.
lintian --fail-on error --info "$deb" >"$out/lintian.txt" 2>&1 || {
  cat "$out/lintian.txt"
  fail "lintian reports errors"
}
grep -E '^[EWI]: ' "$out/lintian.txt" || true
echo "package: lintian: $(grep -c '^E: ' "$out/lintian.txt" || true) errors, $(grep -c '^W: ' "$out/lintian.txt" || true) warnings," \
  "$(grep -c '^I: ' "$out/lintian.txt" || true) notes on $(basename "$deb")"

# ---- Install
if dpkg-query -W -f='${Status}' halvik 2>/dev/null | grep -q "install ok installed"; then
  echo "package: removing the halvik package installed before"
  $SUDO dpkg --purge halvik >/dev/null
fi
halvik_pid=""
installed=0
finish() {
  local rc=$?
  set +e
  if [ -n "$halvik_pid" ]; then
    kill "$halvik_pid" 2>/dev/null
    wait "$halvik_pid" 2>/dev/null
  fi
  declare -F stop_own_display >/dev/null && stop_own_display
  # A failed run does not leave the package behind.
  [ $installed -eq 1 ] && $SUDO dpkg --purge halvik >/dev/null 2>&1
  exit $rc
}
trap finish EXIT
installed=1
if ! $SUDO dpkg -i "$deb" >"$out/dpkg.log" 2>&1; then
  # What dpkg could not find installed, apt brings (a fresh machine may lack a library).
  $SUDO apt-get install -f -y -qq >>"$out/dpkg.log" 2>&1 || { cat "$out/dpkg.log"; fail "installing failed"; }
fi
dpkg-query -W -f='${Status}' halvik | grep -q "install ok installed" || fail "halvik is not installed after dpkg -i"
dpkg -L halvik >"$out/files.txt"
[ "$(command -v halvik)" = /usr/bin/halvik ] || fail "halvik on the PATH is '$(command -v halvik)', not /usr/bin/halvik"
for want in /usr/share/applications/org.halvik.halvik.desktop /usr/share/metainfo/org.halvik.halvik.metainfo.xml \
  /usr/share/man/man1/halvik.1.gz /usr/share/icons/hicolor/scalable/apps/halvik.svg \
  /usr/share/icons/hicolor/48x48/apps/halvik.png /usr/share/doc/halvik/copyright; do
  grep -qx "$want" "$out/files.txt" || fail "the package lacks $want"
done
! grep -E 'halvik_scene|_tests?$|/include/|\.a$' "$out/files.txt" || fail "the package holds tests or developer files"
desktop-file-validate /usr/share/applications/org.halvik.halvik.desktop || fail "desktop-file-validate"
appstreamcli validate --pedantic --no-net /usr/share/metainfo/org.halvik.halvik.metainfo.xml >"$out/appstream.txt" 2>&1 ||
  { cat "$out/appstream.txt"; fail "appstreamcli validate"; }
# The validation passes with pedantic findings; here every finding fails.
! grep -E '^[EWIP]: ' "$out/appstream.txt" || fail "appstreamcli validate --pedantic has findings"
wm_class=$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/org.halvik.halvik.desktop)
echo "package: installed $(wc -l <"$out/files.txt") paths; desktop entry and AppStream metadata validate (pedantic)"

# ---- Run the installed program
source scripts/x11-display.sh
start_own_display 1280x1024
# A background of two colours, so that the window's blur shows as their mixtures.
$convert -size 32x32 'xc:#204060' -fill '#e0c0a0' -draw 'rectangle 0,0 15,15' -draw 'rectangle 16,16 31,31' \
  -write mpr:tile +delete -size 1280x1024 tile:mpr:tile "PNG24:$out/background.png"
$display -window root "$out/background.png" 2>/dev/null || true
(cd / && exec env -u HALVIK_KERNELS -u HALVIK_FORCE_SCALAR halvik) >"$out/halvik.log" 2>&1 &
halvik_pid=$!
win=$(window_of_pid "$halvik_pid") || fail "the installed halvik's window did not appear"
read -r res_name res_class < <(xprop -id "$win" WM_CLASS | sed -n 's/.*= "\(.*\)", "\(.*\)"/\1 \2/p')
[ "$res_class" = "$wm_class" ] || fail "WM_CLASS is '$res_name', '$res_class'; the desktop entry expects '$wm_class'"
xprop -id "$win" _NET_WM_ICON >"$out/icon.txt"
grep -q 'Icon (48 x 48)' "$out/icon.txt" || fail "the window has no _NET_WM_ICON of 48 x 48"
wmctrl -a Halvik
for _ in $(seq 100); do
  xwininfo -id "$win" | grep -q IsViewable && break
  sleep 0.05
done
xwininfo -id "$win" | grep -q IsViewable || fail "wmctrl -a Halvik did not restore the window"
sleep 0.5  # some ticks
$import -window root "$out/screenshot.png"
read -r cx cy cw ch < <(xwininfo -id "$win" |
  awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
colours=$($convert "$out/screenshot.png" -crop "${cw}x${ch}+${cx}+${cy}" +repage -unique-colors -format '%w' info:)
[ "$colours" -ge 16 ] || fail "the window shows $colours colours: no blurred picture ($out/screenshot.png)"
wmctrl -i -c "$win"
for _ in $(seq 100); do kill -0 "$halvik_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$halvik_pid" 2>/dev/null && fail "halvik did not end within 5 s of closing its window"
rc=0
wait "$halvik_pid" || rc=$?
halvik_pid=""
[ $rc -eq 0 ] || fail "halvik ended with exit code $rc ($(cat "$out/halvik.log"))"
echo "package: the installed halvik ran from PATH: restored, $colours colours in its window, closed with exit code 0"

# ---- Remove: every file gone, and every directory gone unless another package has it too.
$SUDO dpkg --purge halvik >"$out/purge.log" 2>&1 || { cat "$out/purge.log"; fail "dpkg --purge failed"; }
installed=0
dpkg-query -W -f='${Status}' halvik 2>/dev/null | grep -q "installed" && fail "halvik is still installed after the purge"
left=()
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1 && continue
  left+=("$path")
done <"$out/files.txt"
[ ${#left[@]} -eq 0 ] || fail "left behind after the purge: ${left[*]}"
echo "package: purged, nothing left; $((SECONDS - started)) s"
