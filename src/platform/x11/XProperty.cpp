#include "platform/x11/XProperty.h"

namespace halvik::x11 {

std::vector<long> ReadLongs(Display* Dpy, Window W, Atom Property, Atom Type) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(Dpy, W, Property, 0, 1024, False, Type, &type, &format, &count, &after, &data) == Success &&
      type == Type && format == 32)
    out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
  if (data) XFree(data);
  return out;
}

}  // namespace halvik::x11
