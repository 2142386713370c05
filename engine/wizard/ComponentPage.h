#pragma once
// The components page.
#include <cstdint>

#include "engine/wizard/BasePageForm.h"

namespace setupkit {

// The caption of the list's first row, the files that belong to no component: 主程序.
inline constexpr char kMainProgramRow[] = "\xD6\xF7\xB3\xCC\xD0\xF2";

class TfrmComponent : public TfrmBasePage {
 public:
  TfrmComponent(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  // Row 0 is the main program; rows 1.. the components in the setup data's order. A row is
  // checked when its component is among the chosen ones (all, unless the command line chose).
  void LoadComponents();
  // The checked components become the chosen ones; the needed space follows.
  void UpdateSelection();
  void lv_ComponentChange(size_t item);
  // The bytes the selection needs: the main program's and every checked component's.
  int64_t SelectedSize() const;

  forms::TLabel *Label18, *Label19, *Label4, *Label9, *lbSize;
  forms::TPanel* Panel12;
  forms::TListView* lv_Component;

 private:
  bool FLoading = false;
};

}  // namespace setupkit
