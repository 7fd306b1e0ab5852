#!/usr/bin/env bash
# Checks a cross-built halvik.exe: it imports system DLLs only (a DLL of the compiler's, such
# as libwinpthread-1.dll, would have to ship beside it), and it carries its manifest where
# Windows looks for it (resource type 24, RT_MANIFEST, id 1) with per-monitor DPI awareness and
# Windows 10 and 11 alone as its supported systems, as the READMEs say, its version resource and
# its icon at the sizes Explorer and the taskbar use (read with wrestool and icotool, of deps.sh's
# icons group). Usage: check-exe.sh path/to/halvik.exe
set -euo pipefail
exe=$1
objdump=x86_64-w64-mingw32-objdump

# DLLs every Windows since 7 has in System32.
system_dlls="kernel32.dll user32.dll gdi32.dll msvcrt.dll advapi32.dll shell32.dll ole32.dll wtsapi32.dll"

headers=$($objdump -p "$exe")
imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers" | sort -u)
[ -n "$imports" ] || { echo "check-exe: $exe imports nothing; is it a PE file?"; exit 1; }
bad=0
for dll in $imports; do
  case " $system_dlls " in
    *" $dll "*) ;;
    *) echo "check-exe: $exe imports $dll, which is not a system DLL"; bad=1 ;;
  esac
done
[ $bad -eq 0 ] || exit 1

grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || { echo "check-exe: $exe is not a GUI program"; exit 1; }
# The manifest: the resource Windows reads at the process's start, type 24 (RT_MANIFEST), id 1
# (CREATEPROCESS_MANIFEST_RESOURCE_ID); anywhere else Windows ignores it.
manifest=$(wrestool -x --raw --type=24 --name=1 "$exe" | tr -d '\r')
[ -n "$manifest" ] || { echo "check-exe: no manifest of type 24, id 1 in $exe"; exit 1; }
grep -q '<dpiAwareness[^>]*>PerMonitorV2' <<<"$manifest" || { echo "check-exe: the manifest in $exe is not per-monitor DPI aware"; exit 1; }
grep -q '<dpiAware[^>]*>true/pm<' <<<"$manifest" || { echo "check-exe: the manifest in $exe lacks per-monitor awareness for Windows 8.1"; exit 1; }
# Windows 10 and 11 share one id; the READMEs name those alone.
supported=$(grep -o 'supportedOS Id="{[0-9a-f-]*}"' <<<"$manifest" | tr '\n' ' ')
[ "$supported" = 'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" ' ] ||
  { echo "check-exe: the manifest in $exe names as supported: $supported; the READMEs name Windows 10 and 11 alone"; exit 1; }
# The version strings are stored as UTF-16.
grep -qx 'OriginalFilename' <<<"$(strings -el "$exe")" || { echo "check-exe: no version resource in $exe"; exit 1; }
# The icon: the exe's first icon group, which Explorer shows, with every size it needs.
wrestool -l --type=14 "$exe" | grep -q -- '--name=1 ' || { echo "check-exe: no icon group 1 in $exe"; exit 1; }
ico=$(mktemp --suffix=.ico)
trap 'rm -f "$ico"' EXIT
wrestool -x --type=14 --name=1 --output="$ico" "$exe"
sizes=$(icotool -l "$ico" | sed -n 's/.*--width=\([0-9]*\) --height=\1 .*/\1/p' | sort -n | tr '\n' ' ' | sed 's/ $//')
for want in 16 24 32 48 256; do
  case " $sizes " in
    *" $want "*) ;;
    *) echo "check-exe: the icon in $exe has no $want x $want image (it has: $sizes)"; exit 1 ;;
  esac
done
echo "check-exe: $exe imports only system DLLs ($(echo $imports | tr '\n' ' ')) and has its manifest, version and icon ($sizes)"
