#include "platform/win32/DisplayAffinity.h"

#include <string>

namespace halvik::win32 {

namespace {

TSetWindowDisplayAffinity g_set_affinity = nullptr;
TBuildSource g_build = nullptr;
TSessionSource g_session = nullptr;

// Looked up at run time: Windows before 7 lacks the entry.
TSetWindowDisplayAffinity SystemSetAffinity() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  FARPROC entry = GetProcAddress(user32, "SetWindowDisplayAffinity");
  return reinterpret_cast<TSetWindowDisplayAffinity>(reinterpret_cast<void (*)()>(entry));
}

// ntdll's RtlGetVersion tells the real build; GetVersionEx tells what the manifest claims.
DWORD SystemBuild() {
  using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  FARPROC entry = ntdll ? GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
  const auto get = reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void (*)()>(entry));
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof(v);
  // Unknown, it counts as old: a window that shows in its own picture beats a black picture.
  if (get == nullptr || get(&v) != 0 || v.dwMajorVersion < 10) return 0;
  return v.dwBuildNumber;
}

bool SystemSessionIsRemote() {
  if (GetSystemMetrics(SM_REMOTESESSION) != 0 || GetSystemMetrics(SM_REMOTECONTROL) != 0) return true;
  // A Remote Desktop session with RemoteFX vGPU calls itself local there; the console's own
  // session is named in the registry, and any other one is remote.
  DWORD console = 0, size = sizeof(console), mine = 0;
  const bool named = RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Terminal Server",
                                  L"GlassSessionId", RRF_RT_REG_DWORD, nullptr, &console, &size) == ERROR_SUCCESS;
  return named && ProcessIdToSessionId(GetCurrentProcessId(), &mine) && mine != console;
}

}  // namespace

DWORD AffinityFor(const TCaptureSystem& System) {
  return System.Build >= kFirstExcludingBuild && !System.Remote ? kExcludeFromCapture : kAffinityNone;
}

TCaptureSystem CurrentCaptureSystem() {
  return TCaptureSystem{g_build ? g_build() : SystemBuild(), g_session ? g_session() : SystemSessionIsRemote()};
}

bool ApplyDisplayAffinity(HWND Window, DWORD& Held) {
  const DWORD want = AffinityFor(CurrentCaptureSystem());
  // Never given one here: nothing to take back, and nothing asked of an older Windows.
  if (want == kAffinityNone && Held == kAffinityNone) return true;
  const TSetWindowDisplayAffinity set_affinity = g_set_affinity ? g_set_affinity : SystemSetAffinity();
  if (set_affinity == nullptr) return false;
  if (set_affinity(Window, want)) {
    Held = want;
    return true;
  }
  OutputDebugStringW(Widen("halvik: Windows refused the window's display affinity " + std::to_string(want) + ": " +
                           LastErrorText() + "\n")
                         .c_str());
  return false;
}

TSetWindowDisplayAffinity ReplaceSetWindowDisplayAffinity(TSetWindowDisplayAffinity Replacement) {
  const TSetWindowDisplayAffinity before = g_set_affinity;
  g_set_affinity = Replacement;
  return before;
}

TBuildSource ReplaceBuildSource(TBuildSource Replacement) {
  const TBuildSource before = g_build;
  g_build = Replacement;
  return before;
}

TSessionSource ReplaceSessionSource(TSessionSource Replacement) {
  const TSessionSource before = g_session;
  g_session = Replacement;
  return before;
}

}  // namespace halvik::win32
