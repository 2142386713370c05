#pragma once
// Real windows for the portable forms: one top-level window per shown form, one child window per
// control at its design coordinates, except pictures, which the form paints beneath its children
// (so see-through labels over them show the picture). What is particular to each control kind is
// in control_adapters.cpp. Texts are GBK, shown through the wide API (code page 936).
// Each child carries its control's name in the window property "setupkit.Name" (a global atom),
// so an automation driver in another process can find controls by name.
#include <map>
#include <memory>

#include "ui/Forms.h"

namespace setupkit::forms {

inline constexpr const wchar_t* kControlNameProperty = L"setupkit.Name";

class Win32Renderer : public Renderer {
 public:
  // instance is the module (HINSTANCE) whose bitmap resources TImage ids refer to; null for the
  // program itself.
  explicit Win32Renderer(void* instance = nullptr);
  ~Win32Renderer() override;

  int ShowModal(TForm& form) override;
  void FormChanged(TForm& form) override;
  void ControlChanged(TControl& control) override;
  void ProcessMessages() override;
  void ShowForm(TForm& form) override;
  void HideForm(TForm& form) override;
  void FormDestroyed(TForm& form) override;
  void FocusControl(TControl& control) override;

  // Dots per inch the forms are made for: the system's, read when the renderer is made, until a
  // form's window learns its monitor's (then it follows the monitor it is on). Form
  // coordinates, fonts and pictures are scaled by it / 96.
  int Dpi() const { return FDpi; }
  // For a test that shows a form at another DPI without changing the system's: the monitor's
  // is then not asked either.
  void SetDpi(int dpi) {
    FDpi = dpi > 0 ? dpi : 96;
    FDpiFixed = true;
  }

  // The windows of a shown form (HWNDs), for tests and for owning message boxes.
  void* FormWindow(const TForm& form) const;
  void* ControlWindow(const TControl& control) const;

  // Used by the window procedure.
  struct FormWindows;

 private:
  void CreateWindows(TForm& form);
  void DestroyWindows(TForm& form);

  void* FInstance;
  int FDpi = 96;
  bool FDpiFixed = false;
  bool FComStarted = false;
  // The thread's DPI awareness before the renderer set its own (a DPI_AWARENESS_CONTEXT).
  void* FOldAwareness = nullptr;
  std::map<const TForm*, std::unique_ptr<FormWindows>> FWindows;
};

}  // namespace setupkit::forms
