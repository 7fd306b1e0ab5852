#!/usr/bin/env bash
# The Debian packages the scripts need, named here alone, in groups. Run by the other scripts
# with the groups they need; installs those of their packages not installed yet, and needs root
# (or sudo) only when something is missing.
# Usage: scripts/deps.sh GROUP...          installs what the groups need
#        scripts/deps.sh --list GROUP...   prints their packages on one line, installs nothing
#        scripts/deps.sh --groups          prints every group with what it is for and its packages
# An unknown group or option stops with exit code 2 before anything is installed.
set -euo pipefail

# The groups, in the order --groups prints them: name, then what it is for, then its packages.
groups=(
  build "the native C++ build" "build-essential cmake"
  tests "the unit tests (GoogleTest, GoogleMock)" "libgtest-dev libgmock-dev"
  x11 "the X11 back end's development files" \
    "libx11-dev libxext-dev libxcomposite-dev libxdamage-dev libxfixes-dev libxrender-dev"
  icons "rendering the icon at build time (X11 and Windows builds)" "librsvg2-bin imagemagick icoutils"
  display "an X display of its own with a window manager, driven and photographed by the scripts" \
    "xvfb openbox wmctrl xdotool x11-utils imagemagick"
  desktop "ordinary things on that display: a wallpaper, a terminal, a clock" \
    "hsetroot xterm x11-apps xfonts-base"
  compositors "compositing managers the X11 tests run under, and a wallpaper for them to paint" \
    "xcompmgr picom hsetroot"
  windows "the Windows cross build (mingw-w64)" \
    "cmake make binutils g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64"
  windows-tests "the Windows tests: GoogleTest's sources, cross-built" "googletest"
  wine "running the Windows program and its tests" "wine wine64"
  monitors "an X server with two monitors side by side for the Windows tests (Xorg's dummy driver)" \
    "xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils"
  package "building the Debian package and the Windows zip" "dpkg-dev file zip"
  package-checks "checking them: lint, desktop entry and AppStream validation, unzip" \
    "lintian desktop-file-utils appstream unzip"
  fuzz "the fuzz targets (clang with libFuzzer)" "clang-14 libclang-rt-14-dev"
  bench "the filters' benchmark (Google Benchmark, OpenCV beside it)" "libbenchmark-dev libopencv-dev"
  desktop-bench "the desktop benchmark's measuring, and a video player for its video states" \
    "procps bc gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-x"
)

packages_of() {  # group: prints its packages; fails for an unknown group
  local i
  for ((i = 0; i < ${#groups[@]}; i += 3)); do
    [ "${groups[i]}" = "$1" ] && { echo "${groups[i + 2]}"; return 0; }
  done
  return 1
}
group_names() {
  local i names=()
  for ((i = 0; i < ${#groups[@]}; i += 3)); do names+=("${groups[i]}"); done
  echo "${names[*]}"
}
usage() {
  echo "Usage: scripts/deps.sh GROUP... | --list GROUP... | --groups   (groups: $(group_names))" >&2
  exit 2
}

list=0
case ${1:-} in
  --groups)
    [ $# -eq 1 ] || usage
    for ((i = 0; i < ${#groups[@]}; i += 3)); do
      printf '%-15s %s\n%-15s %s\n' "${groups[i]}" "${groups[i + 1]}" "" "${groups[i + 2]}"
    done
    exit 0 ;;
  --list) list=1; shift ;;
  -*) usage ;;
esac
[ $# -gt 0 ] || usage

# The groups' packages, each once, in the order first named.
wanted=()
declare -A seen=()
for g in "$@"; do
  pkgs=$(packages_of "$g") || { echo "deps.sh: unknown group '$g'; the groups: $(group_names)" >&2; exit 2; }
  for p in $pkgs; do
    [ -n "${seen[$p]:-}" ] && continue
    seen[$p]=1
    wanted+=("$p")
  done
done
if [ $list -eq 1 ]; then
  echo "${wanted[*]}"
  exit 0
fi

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Another install running (an unattended upgrade, a second script) holds the lock for a while: wait.
lock=(-o DPkg::Lock::Timeout=900)
$SUDO apt-get "${lock[@]}" update -qq
$SUDO apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
