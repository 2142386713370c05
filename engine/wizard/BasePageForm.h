#pragma once
// The base of every wizard page. A page lives in the frame's window: its controls are the frame's,
// held by a panel of its own inside the frame's page host, so the frame shows a page by bringing
// that panel to the front.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/wizard/WizardContext.h"
#include "ui/Forms.h"

namespace setupkit {

class TFrmSetup;

// The setting that names a page's picture, in the page's own section.
inline constexpr char kKeyPagePicture[] = "\xCD\xBC\xC6\xAC";  // 图片

class TfrmBasePage {
 public:
  // section: the page's caption in the page table, which is also where its settings are.
  TfrmBasePage(TFrmSetup& frame, std::string className, std::string section);
  virtual ~TfrmBasePage() = default;
  TfrmBasePage(const TfrmBasePage&) = delete;
  TfrmBasePage& operator=(const TfrmBasePage&) = delete;

  // Once, right after the page is made: its settings and texts.
  virtual void InitPage();
  // Each time the frame shows the page.
  virtual void ActivatePage();

  // Loads the picture when path names an existing file; otherwise the page keeps none.
  void SetImageFile(const std::string& path);
  void SetOnImagePaint(std::function<void(const forms::TPicture&)> handler);
  void PaintBoxPaint(forms::TCanvas& canvas);
  // Each label's Hint holds its text id and its caption the default; a label left without text
  // is hidden.
  void TranslateLabels();

  const std::string& ClassName() const { return FClassName; }
  const std::string& Section() const { return FSection; }
  const std::string& ImageFile() const { return FImageFile; }
  const forms::TPicture& Image() const { return FImage; }
  TFrmSetup& Frame() const { return FFrame; }
  // What the page may read and change (see WizardContext.h).
  TWizardContext& Context() const;
  // The page's controls in creation order.
  const std::vector<forms::TControl*>& Components() const { return FComponents; }
  // The control the page calls name, or null.
  forms::TControl* FindComponent(std::string_view name) const;

  // The page's area inside the frame's page host; shown while the page is in front.
  forms::TPanel* Panel;
  forms::TPaintBox* PaintBox;

 protected:
  // A control of the page, held by its panel; named "<class>.<name>" in the frame.
  template <typename T>
  T* Add(const std::string& name, forms::TBounds bounds) {
    T* control = FForm.Add<T>(FClassName + "." + name, bounds);
    control->SetParent(Panel);
    FComponents.push_back(control);
    return control;
  }
  // A see-through label showing interface text id (its default as the design caption).
  forms::TLabel* AddTextLabel(const std::string& name, forms::TBounds bounds, std::string_view id,
                              bool bold = false, bool wordWrap = false, int fontHeight = 12);
  // A setting of the page's section.
  std::string Setting(std::string_view key) const;
  // The page picture named by the page's settings.
  void LoadPagePicture();

 private:
  TFrmSetup& FFrame;
  forms::TForm& FForm;
  std::string FClassName;
  std::string FSection;
  std::string FImageFile;
  forms::TPicture FImage;
  std::function<void(const forms::TPicture&)> FOnImagePaint;
  std::vector<forms::TControl*> FComponents;
};

}  // namespace setupkit
