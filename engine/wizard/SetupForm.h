#pragma once
// The wizard frame: one window that holds every page of the page table, shows the enabled ones
// one at a time and drives Back, Next and Cancel.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/wizard/BasePageForm.h"
#include "engine/wizard/PageNames.h"
#include "engine/wizard/WizardContext.h"
#include "ui/Forms.h"

namespace setupkit {

inline constexpr int kFrameWidth = 511, kFrameHeight = 335;
inline constexpr int kPageWidth = 511, kPageHeight = 296;

// The install states the frame keeps in Tag.
inline constexpr int kTagOrdinary = 0;
inline constexpr int kTagInstalling = 9999;
inline constexpr int kTagFinished = 1;

struct TPageTableRow {
  const char* Caption;
  const char* ClassName;
};
// In the order the wizard walks them.
extern const TPageTableRow kPageTable[10];

// Page classes by name; the ten of the table are registered from the start.
using TPageFactory =
    std::function<std::unique_ptr<TfrmBasePage>(TFrmSetup& frame, const std::string& section)>;
void RegisterPageClass(const std::string& className, TPageFactory factory);

struct TPAGE_BUTTON_STAT {
  bool Enabled = true;
  bool Visible = true;
  std::string Caption;
};

struct TPAGE_CHILD_FORM_DATA {
  int Index = 0;
  TfrmBasePage* Page = nullptr;  // null when the class is not registered
  bool Enabled = false;
  TPAGE_BUTTON_STAT PrevButton, NextButton, CancelButton;
};

class TFrmSetup : public forms::TForm {
 public:
  TFrmSetup(forms::Renderer& renderer, TWizardContext context);
  ~TFrmSetup() override;

  void FormShow();
  bool FormCloseQuery();
  void bNextClick();
  void bPreviousClick();
  void bCancelClick();
  void ShowPage(int index);
  int NextPageIndex();
  int PrevPageIndex();
  // True when the user must stay on the page shown.
  bool CheckCurrentPage();
  void BuildPages();
  void AddPage(const std::string& className, const std::string& caption);
  // Null when no page class has that name.
  std::unique_ptr<TfrmBasePage> CreatePage(const std::string& className,
                                           const std::string& section);
  void ShowAuthorLink();
  void PageImagePainted(const forms::TPicture& picture);
  void PaintBoxPaint(forms::TCanvas& canvas);
  void Label1Click();
  void Label1MouseEnter();
  void Label1MouseLeave();

  // The install run, for the progress page: at most once, reporting to onProgress.
  void RunInstall(const TWizardProgress& onProgress);
  bool InstallStarted() const { return FInstallStarted; }

  // A long job of the page shown that lets window messages through (the disk search). While it
  // runs no second one starts, and Back and Next only ask it to stop: the frame moves once the
  // job has returned, never from inside it. False when one is running already.
  bool BeginPageTask();
  // True once the running job should stop: the user asked to move, or the wizard is closing.
  bool PageTaskStopping() const;
  // Ends the job; with move, then makes the move asked for meanwhile (the first one asked).
  void EndPageTask(bool move);
  bool PageTaskRunning() const { return FPageTask; }

  TWizardContext& Context() { return FContext; }
  int PageIndex() const { return FPageIndex; }
  const std::vector<std::unique_ptr<TPAGE_CHILD_FORM_DATA>>& Pages() const { return FPages; }
  // The page shown, or null before the first.
  TfrmBasePage* CurrentPage() const;
  bool HasEnabledPage() const;
  const forms::TPicture& FramePicture() const { return FFramePicture; }
  // The install state: kTagOrdinary, kTagInstalling or kTagFinished.
  int Tag = kTagOrdinary;

  forms::TPaintBox* PaintBox;
  forms::TPanel* p_Parent;
  forms::TBevel* Bevel1;
  forms::TLabel* Label1;
  forms::TButton* bPrevious;
  forms::TButton* bNext;
  forms::TButton* bCancel;

 private:
  TWizardContext FContext;
  std::vector<std::unique_ptr<TPAGE_CHILD_FORM_DATA>> FPages;
  std::vector<std::unique_ptr<TfrmBasePage>> FPageForms;
  int FPageIndex = -1;
  forms::TPicture FFramePicture;
  bool FInstallStarted = false;
  bool FPageTask = false;
  // Asked for while a page task ran: +1 Next, -1 Back, 0 none.
  int FPendingMove = 0;
};

}  // namespace setupkit
