/*
 * Helpers the X11 tests run against a live display. They read pixels and window properties, find a
 * client window by process id, and build the expected picture from a screenshot. They also start
 * and stop child processes, compositing managers among them. Pixel reads turn whatever channel
 * masks the visual has into 0x00RRGGBB, and every numeric property read goes through
 * LongsProperty. TChild holds one forked process: Running, Wait and the destructor share pid_,
 * reaped_ and status_, so the child is reaped exactly once.
 */
#include "XTestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <thread>

#include "app/Unit1.h"
#include "filters/ABitmapFilters32.h"

namespace halvik::x11test {

namespace {
int g_errors = 0;
// Returns 0 so Xlib carries on instead of exiting; the count is one for the whole process, not per
// display.
int CountError(Display*, XErrorEvent*) { return ++g_errors, 0; }
}  // namespace

void InstallQuietErrorHandler() { XSetErrorHandler(CountError); }
int XErrorsSeen() { return g_errors; }

bool WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout) {
  const auto end = std::chrono::steady_clock::now() + Timeout;
  for (;;) {
    if (Done()) return true;
    // Done is tested before the deadline, so even a zero timeout evaluates it once.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<uint32_t> ReadPixels(Display* Dpy, Drawable D, int X, int Y, int W, int H) {
  if (W <= 0 || H <= 0) return {};
  XImage* image = XGetImage(Dpy, D, X, Y, unsigned(W), unsigned(H), AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<uint32_t> out(size_t(W) * size_t(H));
  const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      uint32_t word = 0;
      for (int c = 0; c < 3; ++c) {
        // Worked: a 5-bit red mask 0xF800 gives bits 5 and shift 11; a value of 16 scales to
        // 16*255/31 = 131. Masks of 8 bits or wider drop their low bits instead.
        const int bits = std::popcount(masks[c]), shift = masks[c] ? std::countr_zero(masks[c]) : 0;
        const unsigned long v = (p & masks[c]) >> shift;
        // Channel c lands in byte 2-c: red in bits 16-23, green in 8-15, blue in 0-7.
        word |= uint32_t(bits >= 8 ? v >> (bits - 8) : v * 255 / ((1UL << bits) - 1)) << (16 - 8 * c);
      }
      out[size_t(y) * size_t(W) + size_t(x)] = word;
    }
  XDestroyImage(image);
  return out;
}

void ReadScreen(Display* Dpy, TABitmap& Out) {
  const int w = DisplayWidth(Dpy, DefaultScreen(Dpy)), h = DisplayHeight(Dpy, DefaultScreen(Dpy));
  const std::vector<uint32_t> p = ReadPixels(Dpy, DefaultRootWindow(Dpy), 0, 0, w, h);
  Out.SetWidth(w);
  Out.SetHeight(h);
  // Copies row by row through ScanLine, and relies on the bitmap holding 32 bits per pixel.
  for (int y = 0; y < h; ++y) std::copy_n(&p[size_t(y) * size_t(w)], w, static_cast<uint32_t*>(Out.ScanLine(y)));
}

std::string TextProperty(Display* Dpy, Window W, const char* Name) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string out;
  // Reads at most 4096 32-bit units from the start without deleting the property; only byte-format
  // data is kept, so n is a byte count.
  if (XGetWindowProperty(Dpy, W, XInternAtom(Dpy, Name, False), 0, 4096, False, AnyPropertyType, &type, &format, &n,
                         &after, &data) == Success &&
      data && format == 8)
    out.assign(reinterpret_cast<char*>(data), n);
  // Xlib can hand back a buffer even when the format is not the one wanted, so it is freed
  // whenever it is set.
  if (data) XFree(data);
  return out;
}

std::vector<long> LongsProperty(Display* Dpy, Window W, const char* Name, Atom Type) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(Dpy, W, XInternAtom(Dpy, Name, False), 0, 4096, False, Type, &type, &format, &n, &after,
                         &data) == Success &&
      data && format == 32)
    out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
  if (data) XFree(data);
  return out;
}

std::vector<std::string> AtomsProperty(Display* Dpy, Window W, const char* Name) {
  std::vector<std::string> out;
  for (long a : LongsProperty(Dpy, W, Name, XA_ATOM)) {
    char* s = XGetAtomName(Dpy, Atom(a));
    // A name that cannot be fetched becomes "", so the entries keep the property's order and
    // count.
    out.push_back(s ? s : "");
    if (s) XFree(s);
  }
  return out;
}

bool HasAtom(Display* Dpy, Window W, const char* Property, const char* Atom) {
  const auto atoms = AtomsProperty(Dpy, W, Property);
  return std::find(atoms.begin(), atoms.end(), Atom) != atoms.end();
}

int WmState(Display* Dpy, Window W) {
  // WM_STATE's type is the WM_STATE atom itself; the first element is the state.
  const auto v = LongsProperty(Dpy, W, "WM_STATE", XInternAtom(Dpy, "WM_STATE", False));
  return v.empty() ? -1 : int(v[0]);
}

TPlace PlaceOf(Display* Dpy, Window Client) {
  TPlace p;
  XWindowAttributes a;
  // A window that cannot be read (for example one already gone) yields the all-zero place with
  // Viewable false.
  if (!XGetWindowAttributes(Dpy, Client, &a)) return p;
  p.ClientW = a.width;
  p.ClientH = a.height;
  p.Viewable = a.map_state == IsViewable;
  Window child;
  // The client area's origin in root coordinates; the status and child are not used.
  XTranslateCoordinates(Dpy, Client, DefaultRootWindow(Dpy), 0, 0, &p.ClientX, &p.ClientY, &child);
  const auto e = LongsProperty(Dpy, Client, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  // _NET_FRAME_EXTENTS is left, right, top, bottom; any other length leaves the frame at zero.
  if (e.size() == 4) {
    p.FrameLeft = int(e[0]);
    p.FrameRight = int(e[1]);
    p.FrameTop = int(e[2]);
    p.FrameBottom = int(e[3]);
  }
  return p;
}

Window ClientOfPid(Display* Dpy, pid_t Pid) {
  for (long w : LongsProperty(Dpy, DefaultRootWindow(Dpy), "_NET_CLIENT_LIST", XA_WINDOW)) {
    const auto pid = LongsProperty(Dpy, Window(w), "_NET_WM_PID", XA_CARDINAL);
    // The first match in _NET_CLIENT_LIST order wins.
    if (!pid.empty() && pid[0] == Pid) return Window(w);
  }
  return 0;
}

std::vector<uint32_t> ExpectedPicture(TABitmap& Screen, int Left, int Top, int ClientW, int ClientH) {
  TABitmap work, out;
  work.SetWidth(2 * ClientW);
  work.SetHeight(2 * ClientH);
  out.SetWidth(ClientW);
  out.SetHeight(ClientH);
  // The ClientW x ClientH area at (Left, Top + CaptionOffset) is stretched to twice its size,
  // blurred, then stretched back down. For a 200x150 client, the work bitmap is 400x300.
  StretchBilinear(work.Width(), work.Height(), Screen, Left, Top + CaptionOffset, ClientW, ClientH, 0, 0, work);
  BoxBlur(work, 1);
  StretchBilinear(ClientW, ClientH, work, 0, 0, work.Width(), work.Height(), 0, 0, out);
  std::vector<uint32_t> p;
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) p.push_back(static_cast<uint32_t*>(out.ScanLine(y))[x] & 0xFFFFFF);
  return p;
}

int OpaqueMismatches(const std::vector<uint32_t>& Picture, const std::vector<uint32_t>& Expected) {
  // A size mismatch counts as every pixel of the longer one wrong: 100 against 0 gives 100.
  if (Picture.size() != Expected.size()) return int(std::max(Picture.size(), Expected.size()));
  int bad = 0;
  for (size_t i = 0; i < Picture.size(); ++i)
    if (Expected[i] != 0x808080 && Picture[i] != Expected[i]) ++bad;
  return bad;
}

TChild::TChild(const std::vector<std::string>& Argv, const std::vector<std::string>& Env, const std::string& StderrPath) {
  std::vector<char*> args;
  // The pointers stay valid because Argv outlives the exec call.
  for (const auto& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // When fork fails, pid_ stays negative: Running is false, Wait returns -1 and the destructor
  // does nothing.
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test, however the test ends
    // putenv keeps a pointer to the string, which lives in the child's copy of the parent's memory
    // until exec.
    for (const auto& e : Env) putenv(const_cast<char*>(e.c_str()));
    if (!StderrPath.empty()) {
      const int fd = open(StderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // When the file cannot be opened, standard error stays inherited.
      if (fd >= 0) dup2(fd, 2);
    }
    execvp(args[0], args.data());
    // Reached only when exec fails; _exit skips the copied atexit handlers and stdio buffers.
    _exit(127);
  }
}

TChild::~TChild() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    // Blocks until the killed child is reaped, so no zombie is left behind.
    waitpid(pid_, &status_, 0);
  }
}

bool TChild::Running() {
  if (pid_ <= 0 || reaped_) return false;
  // Once reaped, the PID cannot be waited on again, so reaped_ stops every later waitpid call.
  if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

int TChild::Wait(std::chrono::milliseconds Timeout) {
  WaitUntil([&] { return !Running(); }, Timeout);
  // On a timeout the child is still running and is left to the destructor.
  if (!reaped_) return -1;
  // A death by signal also gives -1; exec failure shows as 127.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int RunCommand(const std::vector<std::string>& Argv) {
  TChild c(Argv);
  // A child still running after 10 s is killed when c goes out of scope.
  return c.Wait(std::chrono::seconds(10));
}

const char* CompositorName(TCompositor Which) {
  switch (Which) {
    case TCompositor::Xcompmgr: return "xcompmgr";
    case TCompositor::PicomXrender: return "picomXrender";
    case TCompositor::PicomGlx: return "picomGlx";
    default: return "none";
  }
}

namespace {

bool ManagerSelectionOwned(Display* Dpy) {
  // Screen 0 gives _NET_WM_CM_S0.
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(Dpy));
  return XGetSelectionOwner(Dpy, XInternAtom(Dpy, name.c_str(), False)) != None;
}

}  // namespace

std::unique_ptr<TChild> StartCompositor(Display* Dpy, TCompositor Which) {
  std::vector<std::string> argv;
  switch (Which) {
    case TCompositor::Xcompmgr: argv = {"xcompmgr"}; break;
    // An empty configuration: the machine's own may turn on shadows and fading.
    case TCompositor::PicomXrender: argv = {"picom", "--config", "/dev/null", "--backend", "xrender"}; break;
    case TCompositor::PicomGlx: argv = {"picom", "--config", "/dev/null", "--backend", "glx"}; break;
    default: return nullptr;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string log = std::string(tmp ? tmp : "/tmp") + "/halvik-" + CompositorName(Which) + ".log";
  auto child = std::make_unique<TChild>(argv, std::vector<std::string>{}, log);
  // Stops early if the child exits, within the default 5 s.
  const bool owned = WaitUntil([&] { return ManagerSelectionOwned(Dpy) || !child->Running(); });
  // Returning null destroys child, which kills and reaps it.
  if (!owned || !child->Running()) return nullptr;
  return child;
}

bool StopCompositor(Display* Dpy, std::unique_ptr<TChild>& Running) {
  // Destroying the TChild sends SIGKILL and reaps it; a null pointer stays null.
  Running.reset();
  return WaitUntil([&] { return !ManagerSelectionOwned(Dpy); });
}

}  // namespace halvik::x11test
