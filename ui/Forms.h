#pragma once
// Forms as portable objects: each window of the setup and the uninstaller is a TForm owning small
// control state objects by name. A Renderer turns that state into real windows (or none, in the
// native tests, where handlers are called directly and state is read back).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace setupkit::forms {

class TForm;

struct TBounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TBounds&) const = default;
};

struct TFont {
  std::string Name = "\xCB\xCE\xCC\xE5";  // 宋体
  int Height = 12;                        // character height in pixels
  uint32_t Color = 0;                     // 0x00BBGGRR
  bool Bold = false;
  bool operator==(const TFont&) const = default;
};

enum class TControlKind { Label, Button, ProgressBar, Image, Bevel };

// Modal results as the forms use them.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

class TControl {
 public:
  TControl(TForm& owner, TControlKind kind, std::string name, TBounds bounds);
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  TForm& Owner() const { return FOwner; }
  TControlKind Kind() const { return FKind; }
  const std::string& Name() const { return FName; }

  const TBounds& Bounds() const { return FBounds; }
  void SetBounds(const TBounds& bounds);
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Pages keep the interface-text id of the control here.
  const std::string& Hint() const { return FHint; }
  void SetHint(std::string hint) { FHint = std::move(hint); }
  int TabOrder() const { return FTabOrder; }
  void SetTabOrder(int order) { FTabOrder = order; }

 protected:
  // Tells the renderer the state changed.
  void Changed();

 private:
  TForm& FOwner;
  TControlKind FKind;
  std::string FName;
  TBounds FBounds;
  bool FVisible = true;
  std::string FHint;
  int FTabOrder = -1;
};

class TLabel : public TControl {
 public:
  TLabel(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::Label, std::move(name), bounds) {}
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string caption);
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& font);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool transparent);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool wrap);

 private:
  std::string FCaption;
  TFont FFont;
  bool FTransparent = false;
  bool FWordWrap = false;
};

class TButton : public TControl {
 public:
  TButton(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::Button, std::move(name), bounds) {}
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string caption);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  std::function<void()> OnClick;
  // What a user's click does: nothing on a disabled or hidden button.
  void Click();

 private:
  std::string FCaption;
  bool FEnabled = true;
};

class TProgressBar : public TControl {
 public:
  TProgressBar(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::ProgressBar, std::move(name), bounds) {}
  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int Position() const { return FPosition; }
  void SetMax(int max);
  // Kept within Min..Max, as the control keeps it.
  void SetPosition(int position);

 private:
  int FMin = 0, FMax = 100, FPosition = 0;
};

// A picture: a bitmap resource of the renderer's module, or BMP file bytes.
class TImage : public TControl {
 public:
  TImage(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::Image, std::move(name), bounds) {}
  int ResourceId() const { return FResourceId; }
  void SetResourceId(int id);
  const std::vector<uint8_t>& Bitmap() const { return FBitmap; }
  void SetBitmap(std::vector<uint8_t> bmpFile);
  bool Stretch = false;

 private:
  int FResourceId = 0;
  std::vector<uint8_t> FBitmap;
};

// A separator line along the top of its bounds.
class TBevel : public TControl {
 public:
  TBevel(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::Bevel, std::move(name), bounds) {}
};

// What shows a form. Every call comes from the form; the renderer calls the handlers back.
class Renderer {
 public:
  virtual ~Renderer() = default;
  // Runs until the form's ModalResult is set; returns it.
  virtual int ShowModal(TForm& form) = 0;
  virtual void FormChanged(TForm& form) = 0;
  virtual void ControlChanged(TControl& control) = 0;
  // Lets pending window messages through while a long task runs.
  virtual void ProcessMessages() = 0;
  // The form goes away: forget every window of it.
  virtual void FormDestroyed(TForm& form) = 0;
};

enum class TBorderStyle { None, Single, Dialog };

class TForm {
 public:
  // className names the window class, so tools can find the window.
  TForm(Renderer& renderer, std::string className, int clientWidth, int clientHeight);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  Renderer& GetRenderer() const { return FRenderer; }
  const std::string& ClassName() const { return FClassName; }
  int ClientWidth() const { return FClientWidth; }
  int ClientHeight() const { return FClientHeight; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string caption);
  TBorderStyle BorderStyle = TBorderStyle::Single;
  bool MinimizeBox = false;
  TFont Font;

  // Controls in creation order, which is also the drawing order (first is bottom-most).
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return FControls; }
  TControl* FindControl(const std::string& name) const;
  template <typename T, typename... Args>
  T* Add(std::string name, TBounds bounds, Args&&... args) {
    auto control = std::make_unique<T>(*this, std::move(name), bounds, std::forward<Args>(args)...);
    T* raw = control.get();
    FControls.push_back(std::move(control));
    return raw;
  }

  int ModalResult() const { return FModalResult; }
  void SetModalResult(int result) { FModalResult = result; }
  int ShowModal();
  // Asks OnCloseQuery; when it agrees, ends the modal loop with mrCancel.
  void Close();
  std::function<bool()> OnCloseQuery;
  void ProcessMessages() { FRenderer.ProcessMessages(); }

 private:
  Renderer& FRenderer;
  std::string FClassName;
  int FClientWidth, FClientHeight;
  std::string FCaption;
  std::vector<std::unique_ptr<TControl>> FControls;
  int FModalResult = mrNone;
};

// No windows at all: ShowModal runs OnShow (a test's stand-in for the user) and returns the
// modal result; everything else is counted.
class NullRenderer : public Renderer {
 public:
  std::function<void(TForm&)> OnShow;
  int ShowCount = 0;
  int ProcessMessagesCount = 0;
  // Runs once from inside the next ProcessMessages, as a message arriving during a long task.
  std::function<void()> DuringProcessMessages;

  int ShowModal(TForm& form) override;
  void FormChanged(TForm&) override {}
  void ControlChanged(TControl&) override {}
  void ProcessMessages() override;
  void FormDestroyed(TForm&) override {}
};

// Replaces each "%s" with the argument and "%%" with "%", as the forms format their texts.
std::string FormatText(const std::string& pattern, const std::string& argument);

}  // namespace setupkit::forms
