#include "platform/win32/ExcludeFromCapture.h"

#include <string>

namespace halvik::win32 {

namespace {

constexpr DWORD kExcludeFromCapture = 0x00000011;  // WDA_EXCLUDEFROMCAPTURE

TSetWindowDisplayAffinity g_replacement = nullptr;

// Looked up at run time: Windows before 7 lacks the entry.
TSetWindowDisplayAffinity SystemSetAffinity() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  FARPROC entry = GetProcAddress(user32, "SetWindowDisplayAffinity");
  return reinterpret_cast<TSetWindowDisplayAffinity>(reinterpret_cast<void (*)()>(entry));
}

}  // namespace

TSetWindowDisplayAffinity ReplaceSetWindowDisplayAffinity(TSetWindowDisplayAffinity Replacement) {
  const TSetWindowDisplayAffinity before = g_replacement;
  g_replacement = Replacement;
  return before;
}

bool ExcludeFromCapture(HWND Window) {
  const TSetWindowDisplayAffinity set_affinity = g_replacement ? g_replacement : SystemSetAffinity();
  if (set_affinity == nullptr) return false;
  if (set_affinity(Window, kExcludeFromCapture)) return true;
  // Windows 10 before 2004 knows the call but not the value: ERROR_INVALID_PARAMETER.
  OutputDebugStringW(Widen("halvik: the window cannot be kept out of the screen copy: " + LastErrorText() + "\n").c_str());
  return false;
}

}  // namespace halvik::win32
