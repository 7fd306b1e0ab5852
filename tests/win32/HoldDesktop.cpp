// Keeps Wine's desktop open while the unit tests run, until it is killed. Wine closes the
// desktop a few seconds after the last program using it ends and opens it again for the next;
// a test process starting while it closes may find no desktop to make its windows on.
#include <windows.h>

int main() {
  // A message-only window makes this process one of the desktop's users.
  HWND h = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (h == nullptr) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
