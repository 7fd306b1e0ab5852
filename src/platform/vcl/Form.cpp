// The form: its window, its bounds and state as the platform reports them, its canvas and
// its stored settings.
#include <algorithm>

#include "platform/core/Exceptions.h"
#include "platform/vcl/Forms.h"
#include "platform/shared/Platform.h"

namespace halvik {

class TForm::TFormCanvas : public TCanvas {
 public:
  explicit TFormCanvas(TForm& Owner) : owner_(Owner) {}
  ~TFormCanvas() override { Release(); }
  HDC Handle() override {
    if (dc_ == nullptr) {
      window_ = owner_.Handle();
      dc_ = Platform().GetDC(window_);
      if (dc_ == nullptr) throw EOutOfResources("Cannot get a device context for the window's canvas");
    }
    return dc_;
  }
  void Release() {
    if (dc_) Platform().ReleaseDC(window_, dc_);
    dc_ = nullptr;
  }

 private:
  TForm& owner_;
  TWindowId window_ = 0;
  HDC dc_ = nullptr;
};

TForm::TForm(TComponent* Owner) : TComponent(Owner) {}

TForm::~TForm() {
  DestroyComponents();
  DestroyHandle();
}

void TForm::BeforeDestruction() {
  if (window_) Platform().HideFormWindow(window_);
  visible_ = false;
  // OnDestroy runs while the form is whole; the components (the timer) go next, then the window.
  CallHandler(OnDestroy, this);
  DestroyComponents();
  DestroyHandle();
}

void TForm::DestroyHandle() {
  if (canvas_) canvas_.reset();
  if (window_) Platform().DestroyFormWindow(window_);
  window_ = 0;
}

void TForm::Create() {
  const std::string resource = [&] {
    std::string r = ClassName();
    for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
  }();
  const char* text = FindFormResource(resource);
  if (text == nullptr) throw EReadError("Resource " + resource + " not found");
  ReadState(ParseFormDescription(text), *this);
  // The stored position counts from the primary display's corner, wherever the screen starts.
  const TPoint primary = Platform().PrimaryOrigin();
  normal_ = Bounds(normal_.Left + primary.X, normal_.Top + primary.Y, normal_.Width(), normal_.Height());
  // With OldCreateOrder False the creation handler runs once everything is constructed; an
  // error in it is shown and does not stop the form's creation.
  CallHandler(OnCreate, this);
}

TWindowParams TForm::Params() const {
  TWindowParams p;
  p.Bounds = normal_;
  p.Caption = Caption;
  p.Color = Color;
  p.TransparentColor = TransparentColor;
  p.TransparentColorValue = TransparentColorValue;
  p.StayOnTop = FormStyle == TFormStyle::fsStayOnTop;
  p.Sizeable = BorderStyle == TFormBorderStyle::bsSizeable || BorderStyle == TFormBorderStyle::bsSizeToolWin;
  auto has = [&](const char* icon) { return std::find(BorderIcons.begin(), BorderIcons.end(), icon) != BorderIcons.end(); };
  p.SystemMenu = has("biSystemMenu");
  p.MinimizeBox = has("biMinimize");
  p.MaximizeBox = has("biMaximize");
  p.AlphaBlend = AlphaBlend;
  p.AlphaBlendValue = uint8_t(std::clamp(AlphaBlendValue, 0, 255));
  return p;
}

TWindowId TForm::Handle() {
  if (window_ == 0) {
    const TWindowParams p = Params();
    frame_ = Platform().FrameMetrics(p);
    window_ = Platform().CreateFormWindow(p, this);
    current_ = normal_;
  }
  return window_;
}

int TForm::Left() const { return ShownInPlace() ? current_.Left : normal_.Left; }
int TForm::Top() const { return ShownInPlace() ? current_.Top : normal_.Top; }
int TForm::Width() const { return ShownInPlace() ? current_.Width() : normal_.Width(); }
int TForm::Height() const { return ShownInPlace() ? current_.Height() : normal_.Height(); }

int TForm::ClientWidth() const {
  if (ShownInPlace()) return client_w_;
  return std::max(0, normal_.Width() - frame_.Left - frame_.Right);
}

int TForm::ClientHeight() const {
  if (ShownInPlace()) return client_h_;
  return std::max(0, normal_.Height() - frame_.Top - frame_.Bottom);
}

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  const TRect r = Bounds(ALeft, ATop, std::max(0, AWidth), std::max(0, AHeight));
  if (state_ != TWindowState::wsMaximized) normal_ = r;
  if (window_) Platform().SetWindowBounds(window_, r);
}

void TForm::SetState(TWindowState State) {
  state_ = State;
  if (State != TWindowState::wsMinimized) restored_ = State;
}

void TForm::Resize() {
  resized_w_ = ClientWidth();
  resized_h_ = ClientHeight();
  CallHandler(OnResize, this);
}

void TForm::SetWindowState(TWindowState State) {
  if (State == state_) return;
  SetState(State);
  if (window_ && visible_) Platform().ShowFormWindow(window_, state_);
  // A window shown again at the bounds it kept while minimized reports no size change.
  if (ClientWidth() != resized_w_ || ClientHeight() != resized_h_) Resize();
}

void TForm::Show() {
  visible_ = true;
  Platform().ShowFormWindow(Handle(), state_);
}

void TForm::Hide() {
  visible_ = false;
  if (window_) Platform().HideFormWindow(window_);
}

void TForm::Close() {
  if (Application && Application->MainForm() == this)
    Application->Terminate();
  else
    Hide();
}

void TForm::Invalidate() {
  if (window_) Platform().InvalidateWindow(window_);
}

TCanvas& TForm::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TFormCanvas>(*this);
  return *canvas_;
}

void TForm::WindowBoundsChanged(const TRect& Outer, int CW, int CH) {
  const bool sized = CW != client_w_ || CH != client_h_;
  current_ = Outer;
  client_w_ = CW;
  client_h_ = CH;
  if (state_ == TWindowState::wsNormal && visible_) {
    normal_ = Outer;
    // Moved onto a monitor of another density, the window has another frame, which its client
    // size while hidden leaves out.
    frame_ = Platform().FrameMetrics(Params());
  }
  if (sized) Resize();
}

void TForm::WindowStateChanged(TWindowState State) {
  if (State == state_) return;
  SetState(State);
  if (State != TWindowState::wsMinimized) visible_ = true;
  Resize();  // a state change comes with a size message on every platform
  if (State == TWindowState::wsMinimized && Application && Application->MainForm() == this)
    Application->Minimize();
}

void TForm::WindowPaint() { CallHandler(OnPaint, this); }

void TForm::WindowClose() { Close(); }

void TForm::SetProperty(const TPropAssignment& P, TComponent& Root) {
  using K = TPropValue::TKind;
  const TPropValue& v = P.Value;
  auto integer = [&](long long lo, long long hi) {
    if (v.Kind != K::Integer || v.Integer < lo || v.Integer > hi) BadProperty(P, "needs a whole number");
    return int(v.Integer);
  };
  auto colour = [&]() -> TColor {
    if (v.Kind == K::Integer && v.Integer >= 0 && v.Integer <= 0xFFFFFFFFLL) return TColor(v.Integer);
    static const struct { const char* name; TColor c; } names[] = {
        {"clBlack", clBlack}, {"clWhite", clWhite}, {"clGray", clGray}, {"clWindowText", clWindowText}};
    for (const auto& n : names)
      if (v.Kind == K::Identifier && v.Text == n.name) return n.c;
    BadProperty(P, "needs a colour");
  };
  auto boolean = [&] {
    bool b;
    if (!ReadBool(P, b)) BadProperty(P, "needs True or False");
    return b;
  };
  auto ident = [&](std::initializer_list<const char*> allowed) {
    int i = 0;
    for (const char* a : allowed) {
      if (v.Kind == K::Identifier && v.Text == a) return i;
      ++i;
    }
    BadProperty(P, "has no value " + v.Text);
  };
  const std::string& n = P.Name;
  if (n == "Left") normal_ = Bounds(integer(-32768, 32767), normal_.Top, normal_.Width(), normal_.Height());
  else if (n == "Top") normal_ = Bounds(normal_.Left, integer(-32768, 32767), normal_.Width(), normal_.Height());
  else if (n == "Width") normal_ = Bounds(normal_.Left, normal_.Top, integer(0, 32767), normal_.Height());
  else if (n == "Height") normal_ = Bounds(normal_.Left, normal_.Top, normal_.Width(), integer(0, 32767));
  else if (n == "Caption") {
    if (v.Kind != K::String) BadProperty(P, "needs a string");
    Caption = v.Text;
  } else if (n == "Color") Color = colour();
  else if (n == "TransparentColor") TransparentColor = boolean();
  else if (n == "TransparentColorValue") TransparentColorValue = colour();
  else if (n == "FormStyle") FormStyle = TFormStyle(ident({"fsNormal", "fsStayOnTop"}));
  else if (n == "WindowState") SetState(TWindowState(ident({"wsNormal", "wsMinimized", "wsMaximized"})));
  else if (n == "BorderStyle")
    BorderStyle = TFormBorderStyle(ident({"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}));
  else if (n == "Position") Position = TPosition(ident({"poDesigned", "poDefault", "poScreenCenter"}));
  else if (n == "BorderIcons") {
    if (v.Kind != K::Set) BadProperty(P, "needs a set");
    BorderIcons = v.Items;
  } else if (n == "AlphaBlend") AlphaBlend = boolean();
  else if (n == "AlphaBlendValue") AlphaBlendValue = integer(0, 255);
  else if (n == "OldCreateOrder") OldCreateOrder = boolean();
  else if (n == "Visible") visible_ = boolean();
  else if (n == "Font.Charset") {
    if (v.Kind == K::Integer) Font.Charset = integer(0, 255);
    else Font.Charset = std::vector<int>{0, 1, 128}[size_t(ident({"ANSI_CHARSET", "DEFAULT_CHARSET", "SHIFTJIS_CHARSET"}))];
  } else if (n == "Font.Color") Font.Color = colour();
  else if (n == "Font.Height") Font.Height = integer(-32768, 32767);
  else if (n == "Font.Name") {
    if (v.Kind != K::String) BadProperty(P, "needs a string");
    Font.Name = v.Text;
  } else if (n == "Font.Style") {
    if (v.Kind != K::Set) BadProperty(P, "needs a set");
    Font.Style = v.Items;
  } else if (n == "PixelsPerInch") PixelsPerInch = integer(1, 10000);
  else if (n == "TextHeight") TextHeight = integer(0, 10000);
  else if (n == "OnCreate") OnCreate = BindEvent(P, Root);
  else if (n == "OnDestroy") OnDestroy = BindEvent(P, Root);
  else if (n == "OnPaint") OnPaint = BindEvent(P, Root);
  else if (n == "OnResize") OnResize = BindEvent(P, Root);
  else TComponent::SetProperty(P, Root);
}

}  // namespace halvik
