#!/usr/bin/env bash
# scripts/deps.sh against stand-ins for dpkg-query, apt-get, sudo and id: it installs the
# missing packages of the groups named, each once, with sudo when not root; an unknown group or
# option stops with exit code 2 before anything is installed. And the package names live there
# alone: every group a script asks for exists, and no script or CMake file names a library or
# cross-compiler package itself. Usage: deps-test.sh REPOSITORY
set -euo pipefail
root=$(cd "$1" && pwd)
deps=$root/scripts/deps.sh
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
mkdir "$fake/bin"
# Installed: the packages named in $FAKE_INSTALLED. Every call of apt-get or sudo goes to the log.
cat >"$fake/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
case " $FAKE_INSTALLED " in *" ${!#} "*) printf 'install ok installed' ;; *) exit 1 ;; esac
FAKE
cat >"$fake/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_LOG"
FAKE
cat >"$fake/bin/sudo" <<'FAKE'
#!/usr/bin/env bash
printf 'sudo ' >>"$FAKE_LOG"
exec "$@"
FAKE
cat >"$fake/bin/id" <<'FAKE'
#!/usr/bin/env bash
echo "$FAKE_UID"
FAKE
chmod +x "$fake/bin/"*
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

list() { bash "$deps" --list "$@"; }
alternate() {  # 0 or 1, words...: the words at even (0) or odd (1) places
  local first=$1 i=0 w out=()
  shift
  for w in "$@"; do (((i++ - first) % 2 == 0)) && out+=("$w"); done
  echo "${out[*]}"
}
# Half the packages of three groups installed, the other half missing.
# shellcheck disable=SC2046
installed_half=$(alternate 0 $(list build x11 icons))
# shellcheck disable=SC2046
missing_half=$(alternate 1 $(list build x11 icons))
# Each call waits for another install's lock rather than failing.
lock="-o DPkg::Lock::Timeout=900"
update="apt-get $lock update -qq"
install="apt-get $lock install -y -qq --no-install-recommends"
# Each case: name | uid | installed packages | arguments | exit code | what apt-get is asked,
# calls joined by " / " ("" for nothing).
cases=(
  "all installed|0|$(list build tests x11)|build tests x11|0|"
  "some missing, as root|0|$installed_half|build x11 icons|0|$update / $install $missing_half"
  "a group twice|0||x11 x11|0|$update / $install $(list x11)"
  "not root|1000||build|0|sudo $update / sudo $install $(list build)"
  "an unknown group|0||build no-such-group|2|"
  "no group|0|||2|"
  "an unknown option|0||--frobnicate build|2|"
  "--list without a group|0||--list|2|"
  "--list of an unknown group|0||--list x11 no-such-group|2|"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name uid installed args want_rc want_log <<<"$case"
  : >"$fake/log"
  rc=0
  # shellcheck disable=SC2086
  env PATH="$fake/bin:$PATH" FAKE_INSTALLED="$installed" FAKE_LOG="$fake/log" FAKE_UID="$uid" \
    bash "$deps" $args >"$fake/out" 2>&1 || rc=$?
  log=$(sed ':a;N;$!ba;s/\n/ \/ /g' "$fake/log")
  [ "$rc" = "$want_rc" ] || fail "$name: exit code $rc, not $want_rc: $(cat "$fake/out")"
  [ "$log" = "$want_log" ] || fail "$name: asked '$log', not '$want_log'"
  [ "$want_rc" != 2 ] || [ -s "$fake/out" ] || fail "$name: stopped without saying why"
done
grep -q "no-such-group" < <(bash "$deps" build no-such-group 2>&1) || fail "an unknown group is not named in the message"
[ "$(list x11 tests x11)" = "$(list x11) $(list tests)" ] || fail "--list x11 tests x11 gives '$(list x11 tests x11)'"
[ -n "$(list x11)" ] || fail "--list x11 prints nothing"

# Every group the scripts ask for exists (a rarely run script would stop on a misspelt one).
cd "$root"
while IFS=: read -r file line; do
  groups=$(sed -n "${line}p" "$file" | sed 's/.*deps\.sh //; s/[;&|#].*//')
  # shellcheck disable=SC2086
  bash "$deps" --list $groups >/dev/null 2>&1 || fail "$file:$line asks for an unknown group: $groups"
done < <(grep -rn --include='*.sh' --include=run 'bash scripts/deps\.sh [a-z]' scripts .ci tests | cut -d: -f1,2)

# No script or CMake file names a library, development or cross-compiler package of deps.sh's.
for p in $(bash "$deps" --groups | awk 'NR % 2 == 0'); do
  [[ $p == lib* || $p == *-dev || $p == *mingw* ]] || continue
  hits=$(grep -rlwF --include='*.sh' --include=run --include='*.cmake' --include=CMakeLists.txt -- "$p" \
         scripts .ci tests cmake src data tools bench fuzz CMakeLists.txt | grep -v '^scripts/deps\.sh$' || true)
  [ -z "$hits" ] || fail "$p is named outside scripts/deps.sh: $hits"
done
[ $failures -eq 0 ] && echo "deps.sh: ${#cases[@]} cases, the scripts' groups and the package names hold"
exit $((failures > 0))
