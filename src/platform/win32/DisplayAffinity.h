// Keeps a window out of screen copies where Windows can, and only there. On a composited desktop
// a screen BitBlt includes layered windows, and the form would blur its own picture; Windows 10
// version 2004 (build 19041) and later can leave it out (WDA_EXCLUDEFROMCAPTURE). Earlier
// Windows accepts the same value without an error but blacks the window out of every copy
// instead (WDA_MONITOR), Halvik's own included, which would leave its picture black: there the
// form asks for nothing and shows in its own picture. In a remote session (Remote Desktop, or a
// session someone controls from afar) a window left out of copies reaches the remote person
// blank or not at all, so there too the form asks for nothing: the person can see it, and close
// it, with its own picture in it. Windows is reported to drop the setting when a window is
// minimized and restored and when the computer sleeps, so the back end asks again each time
// the form is shown, when the system resumes and when the session turns remote or local.
#pragma once

#include "platform/win32/Win32Api.h"

namespace halvik::win32 {

inline constexpr DWORD kAffinityNone = 0x00000000;        // WDA_NONE
inline constexpr DWORD kExcludeFromCapture = 0x00000011;  // WDA_EXCLUDEFROMCAPTURE
// The first build of Windows that leaves a window out of copies rather than blacking it out.
inline constexpr DWORD kFirstExcludingBuild = 19041;

// What decides the affinity: the build of Windows (as RtlGetVersion tells it, whatever the
// manifest says) and whether the session is seen from afar.
struct TCaptureSystem {
  DWORD Build = 0;
  bool Remote = false;
};

// The affinity a window asks for on such a system.
DWORD AffinityFor(const TCaptureSystem& System);

// The system as the sources in use tell it now.
TCaptureSystem CurrentCaptureSystem();

// Asks Windows for the affinity the system calls for now, where that differs from none or from
// what the window was last given (Held, updated). The exclusion is asked for again each time,
// since Windows may have dropped it. False when Windows refused, which goes to the debugger's
// output, since the program shows no errors of its own: the window then shows in the copy.
bool ApplyDisplayAffinity(HWND Window, DWORD& Held);

// The sources, each replaceable by a test: the call that sets a display affinity (user32's
// SetWindowDisplayAffinity), the build of Windows and whether the session is remote. Each
// Replace returns the one it replaces; nullptr goes back to the system's.
using TSetWindowDisplayAffinity = BOOL(WINAPI*)(HWND, DWORD);
TSetWindowDisplayAffinity ReplaceSetWindowDisplayAffinity(TSetWindowDisplayAffinity Replacement);
using TBuildSource = DWORD (*)();
TBuildSource ReplaceBuildSource(TBuildSource Replacement);
using TSessionSource = bool (*)();
TSessionSource ReplaceSessionSource(TSessionSource Replacement);

}  // namespace halvik::win32
