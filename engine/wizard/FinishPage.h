#pragma once
// The finish page.
#include <string>
#include <vector>

#include "engine/wizard/BasePageForm.h"

namespace setupkit {

// What an option row of the finish page turns on; the number is the row's tag.
enum class TFinishOption { RunApp = 1, SetStartPage = 2, ShowReadme = 3 };

// One option row: a check box and the label beside it, which toggles it.
struct TFINISHED_INS_OPTION {
  TFinishOption Kind;
  forms::TCheckBox* CheckBox;
  forms::TLabel* Label;
  // The setting value's second field (program, page or file); the finish actions read it from
  // the setting themselves.
  std::string Target;
};

class TfrmFinishIns : public TfrmBasePage {
 public:
  TfrmFinishIns(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  // value: the option's setting, caption and target as comma text.
  void AddOption(const std::string& value, TFinishOption kind);
  // Shared by the rows' check boxes and labels: a label toggles its box, a box sets its flag.
  void OptionClick(forms::TControl& sender);
  const std::vector<TFINISHED_INS_OPTION>& Options() const { return FOptions; }
  forms::TLabel *Label3, *Label1, *Label2;

 private:
  int FNextTop = 176;
  std::vector<TFINISHED_INS_OPTION> FOptions;
};

}  // namespace setupkit
