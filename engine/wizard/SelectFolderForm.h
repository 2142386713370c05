#pragma once
// The folder browser: a small modal dialog with a folder tree, filled from the file system as
// its nodes open. The installation folder page picks a full path with it, the start-menu folder
// page a folder's name.
#include <string>
#include <vector>

#include "ui/Forms.h"

namespace setupkit {

class Platform;
class TFrmSetup;
struct TWizardContext;

inline constexpr int kPathModeDisplayName = 0;
inline constexpr int kPathModeFullPath = 1;

class TfrmSelectFolder : public forms::TForm {
 public:
  TfrmSelectFolder(forms::Renderer& renderer, const TWizardContext& context);
  // Over the wizard's frame, with the frame's renderer.
  explicit TfrmSelectFolder(TFrmSetup& owner);

  // Puts the text into the box. The tree is opened at that folder when the dialog shows.
  void SetFolder(const std::string& text);
  std::string GetFolder() const;
  // kPathModeDisplayName (the start) or kPathModeFullPath; what a selection puts into the box.
  void SetPathMode(int mode);
  int PathMode() const { return FPathMode; }
  // The tree then holds that folder alone, opened; empty: every drive the system has.
  void SetRootFolder(const std::string& path);

  void ShellTreeView1Change();
  void ShellTreeView1Expanding(int node);
  // Opens the tree down to the folder the box names (in full-path mode, or a folder's name
  // under a root of one folder) and selects the deepest part of it that exists, leaving the
  // box as it is: a folder still to be made keeps its name.
  void OpenAtBoxFolder();
  // The file-system path of a node, without a final backslash except at a drive's root; empty
  // for a node that has none.
  std::string NodePath(int node) const;

  forms::TLabel* Label1;
  forms::TEdit* Edit1;
  forms::TTreeView* ShellTreeView1;
  forms::TButton* BitBtn1;
  forms::TButton* BitBtn2;

 private:
  void AddFolderNode(int parent, const std::string& path);
  void FillDrives();

  Platform& FPlatform;
  int FPathMode = kPathModeDisplayName;
  // The tree is moved by OpenAtBoxFolder, not by the user.
  bool FOpening = false;
  // The tree holds one folder (SetRootFolder), not the drives.
  bool FRooted = false;
  // By node number: its path, and whether its children were read.
  std::vector<std::string> FPaths;
  std::vector<bool> FFilled;
};

}  // namespace setupkit
