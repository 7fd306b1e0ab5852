#include "platform/win32/Win32Api.h"

#include <climits>
#include <memory>

namespace halvik::win32 {

std::wstring Widen(const std::string& Text) {
  if (Text.empty() || Text.size() > size_t(INT_MAX)) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, Text.data(), int(Text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Text.data(), int(Text.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& Text) {
  if (Text.empty() || Text.size() > size_t(INT_MAX)) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, Text.data(), int(Text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), int(Text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string LastErrorText() {
  const DWORD code = GetLastError();
  // Some failures set no code (a window whose creation the system refused without saying why);
  // they are told before a message is asked for, which would be allocated for nothing.
  if (code == 0) return "no reason given by the system";
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The system's buffer goes back on every way out, an exception from the strings below included.
  const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(text, &LocalFree);
  std::string message = "error " + std::to_string(code);
  if (n > 0 && text) {
    std::wstring w(text, n);
    while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ')) w.pop_back();
    message += ": " + Narrow(w);
  }
  return message;
}

}  // namespace halvik::win32
