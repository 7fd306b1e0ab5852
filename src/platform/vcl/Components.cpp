// Components (ownership, stored settings, handlers) and the timer; the form is in Form.cpp and
// the application in Application.cpp, all declared in Forms.h.
#include <algorithm>

#include "platform/core/Exceptions.h"
#include "platform/vcl/Forms.h"
#include "platform/shared/Platform.h"

namespace halvik {

void CallHandler(const TNotifyEvent& Handler, TObject* Sender) {
  if (!Handler) return;
  try {
    Handler(Sender);
  } catch (const std::exception& e) {
    if (Application) Application->HandleException(e);
  }
}

TComponent::TComponent(TComponent* Owner) : owner_(Owner) {
  if (owner_) owner_->Insert(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_) owner_->Remove(this);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) Free(components_.back());  // each removes itself
}

void TComponent::Remove(TComponent* Child) {
  components_.erase(std::remove(components_.begin(), components_.end(), Child), components_.end());
}

TNotifyEvent TComponent::MethodAddress(const std::string&) { return {}; }
bool TComponent::SetField(const std::string&, TComponent*) { return false; }

void TComponent::BadProperty(const TPropAssignment& Prop, const std::string& Why) {
  throw EReadError("Form description, line " + std::to_string(Prop.Line) + ": property " + Prop.Name +
                   ": " + Why);
}

void TComponent::SetProperty(const TPropAssignment& Prop, TComponent&) { BadProperty(Prop, "does not exist"); }

TNotifyEvent TComponent::BindEvent(const TPropAssignment& Prop, TComponent& Root) {
  if (Prop.Value.Kind != TPropValue::TKind::Identifier) BadProperty(Prop, "an event takes a handler name");
  TNotifyEvent handler = Root.MethodAddress(Prop.Value.Text);
  if (!handler) BadProperty(Prop, "no published handler " + Prop.Value.Text);
  return handler;
}

void TComponent::ReadState(const TObjectDescription& D, TComponent& Root) {
  Name = D.Name;
  for (const TPropAssignment& p : D.Properties) SetProperty(p, Root);
  for (const TObjectDescription& child : D.Children) {
    if (child.ClassName != "TTimer")
      throw EReadError("Form description: class " + child.ClassName + " is not registered");
    auto* timer = new TTimer(this);
    if (!Root.SetField(child.Name, timer)) {
      delete timer;
      throw EReadError("Form description: no published field " + child.Name + " for a " + child.ClassName);
    }
    timer->ReadState(child, Root);
  }
}

// ---- TTimer

TTimer::~TTimer() {
  if (timer_) Platform().StopTimer(timer_);
}

void TTimer::SetInterval(unsigned Value) {
  interval_ = Value;
  Update();
}

void TTimer::SetEnabled(bool Value) {
  enabled_ = Value;
  Update();
}

void TTimer::SetOnTimer(TNotifyEvent Handler) {
  on_timer_ = std::move(Handler);
  Update();
}

void TTimer::Update() {
  if (timer_) Platform().StopTimer(timer_);
  timer_ = 0;
  if (enabled_ && interval_ > 0 && on_timer_)
    timer_ = Platform().StartTimer(interval_, [this] { CallHandler(on_timer_, this); });
}

void TTimer::SetProperty(const TPropAssignment& P, TComponent& Root) {
  bool b;
  if (P.Name == "Interval" && P.Value.Kind == TPropValue::TKind::Integer && P.Value.Integer >= 0 &&
      P.Value.Integer <= 0x7FFFFFFF)
    SetInterval(unsigned(P.Value.Integer));
  else if (P.Name == "Enabled" && ReadBool(P, b))
    SetEnabled(b);
  else if (P.Name == "OnTimer")
    SetOnTimer(BindEvent(P, Root));
  else if (P.Name == "Left" || P.Name == "Top")
    return;  // where the designer showed the icon
  else
    TComponent::SetProperty(P, Root);
}

}  // namespace halvik
