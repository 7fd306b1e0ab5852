// The application: the platform's globals, the main form, the message loop and the taskbar
// entry.
#include "platform/core/Exceptions.h"
#include "platform/vcl/Forms.h"
#include "platform/shared/Platform.h"

namespace halvik {

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {

// The platform's globals exist before the program's entry block runs, and exit processing
// destroys the application (and with it the forms) after the entry block returns.
struct TGlobals {
  TGlobals() {
    Screen = new TScreen();
    Application = new TApplication();
  }
  ~TGlobals() {
    TObject::Free(Application);
    Application = nullptr;
    delete Screen;
    Screen = nullptr;
  }
} g_globals;

}  // namespace

void DoneApplication() {
  TObject::Free(Application);
  Application = new TApplication();
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
  // Forms go first (their OnDestroy may still use the platform), then our back end.
  DestroyComponents();
  main_form_ = nullptr;
  Platform().SetApplicationListener(nullptr);
  if (own_backend_) {
    SetPlatform(nullptr);
    own_backend_.reset();
  }
}

void TApplication::Initialize() {
  if (!PlatformInstalled()) {
    own_backend_ = CreateBuildBackend();
    SetPlatform(own_backend_.get());
  }
  Platform().SetApplicationListener(this);
}

void TApplication::SetTitle(const std::string& Title) {
  title_ = Title;
  Platform().SetApplicationTitle(Title);
}

void TApplication::AddForm(TForm* Form) {
  const bool first = main_form_ == nullptr;
  if (first) main_form_ = Form;
  Form->Create();
  if (first) {
    try {
      Form->Handle();
    } catch (const std::exception& e) {
      HandleException(e);
    }
  }
}

void TApplication::Run() {
  Platform().SetApplicationListener(this);
  if (main_form_ && !terminated_) {
    try {
      if (Platform().StartupShowCommand() == TShowCommand::Maximized) {
        main_form_->SetWindowState(TWindowState::wsMaximized);
        main_form_->Show();
      } else if (main_form_->WindowState() == TWindowState::wsMinimized) {
        Minimize();
      } else if (main_form_->Visible()) {
        main_form_->Show();
      }
    } catch (const std::exception& e) {
      HandleException(e);
    }
  }
  if (!terminated_) Platform().RunMessageLoop();
}

void TApplication::Terminate() {
  terminated_ = true;
  Platform().Terminate();
}

void TApplication::Minimize() {
  if (main_form_ && main_form_->HandleAllocated())
    Platform().ShowFormWindow(main_form_->Handle(), TWindowState::wsMinimized);
}

void TApplication::Restore() {
  if (!main_form_) return;
  try {
    main_form_->SetWindowState(main_form_->RestoredState());
    main_form_->Show();
  } catch (const std::exception& e) {
    HandleException(e);
  }
}

void TApplication::HandleException(const std::exception& E) { Platform().ShowException(E.what()); }

}  // namespace halvik
