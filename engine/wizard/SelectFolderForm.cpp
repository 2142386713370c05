#include "engine/wizard/SelectFolderForm.h"

#include <algorithm>

#include "common/text.h"
#include "engine/wizard/SetupForm.h"
#include "engine/wizard/TextCatalogue.h"
#include "platform/platform.h"

namespace setupkit {

namespace {

constexpr int kDialogWidth = 370, kDialogHeight = 328;

bool IsDriveRoot(const std::string& path) {
  return path.size() == 3 && path[1] == ':' && path[2] == '\\';
}

std::string ChildPath(const std::string& folder, const std::string& name) {
  return IsDriveRoot(folder) ? folder + name : folder + "\\" + name;
}

// Whether folder is path or one of the folders holding it, letter case aside.
bool FolderHolds(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.size() < folder.size() ||
      !SameText(path.substr(0, folder.size()), folder))
    return false;
  return path.size() == folder.size() || folder.back() == '\\' || path[folder.size()] == '\\';
}

// Folders in the shell's order: by name, letter case aside.
bool NameBefore(const FolderEntry& a, const FolderEntry& b) {
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

}  // namespace

TfrmSelectFolder::TfrmSelectFolder(forms::Renderer& renderer, const TWizardContext& context)
    : forms::TForm(renderer, "TfrmSelectFolder", kDialogWidth, kDialogHeight),
      FPlatform(context.Machine) {
  BorderStyle = forms::TBorderStyle::Dialog;
  SetCaption(LangText(context, "072"));
  Label1 = Add<forms::TLabel>("Label1", {14, 18, 0, 0});
  Label1->SetHint("061");
  Label1->SetCaption(LangText(context, "061"));
  Edit1 = Add<forms::TEdit>("Edit1", {14, 42, 339, 0});
  ShellTreeView1 = Add<forms::TTreeView>("ShellTreeView1", {15, 65, 339, 220});
  ShellTreeView1->OnChange = [this] { ShellTreeView1Change(); };
  ShellTreeView1->SetNamedBy(Label1);
  Edit1->SetNamedBy(Label1);
  ShellTreeView1->OnExpanding = [this](int node) { ShellTreeView1Expanding(node); };
  BitBtn1 = Add<forms::TButton>("BitBtn1", {198, 296, 75, 25});
  BitBtn1->SetHint("058");
  BitBtn1->SetCaption(LangText(context, "058"));
  BitBtn1->Default = true;
  BitBtn1->OnClick = [this] { SetModalResult(forms::mrOk); };
  BitBtn2 = Add<forms::TButton>("BitBtn2", {278, 296, 75, 25});
  BitBtn2->SetHint("040");
  BitBtn2->SetCaption(LangText(context, "040"));
  BitBtn2->Cancel = true;
  BitBtn2->OnClick = [this] { SetModalResult(forms::mrCancel); };
  OnShow = [this] { OpenAtBoxFolder(); };
  FillDrives();
}

TfrmSelectFolder::TfrmSelectFolder(TFrmSetup& owner)
    : TfrmSelectFolder(owner.GetRenderer(), owner.Context()) {}

void TfrmSelectFolder::SetFolder(const std::string& text) { Edit1->SetText(text); }

std::string TfrmSelectFolder::GetFolder() const { return Edit1->Text(); }

void TfrmSelectFolder::SetPathMode(int mode) { FPathMode = mode; }

void TfrmSelectFolder::SetRootFolder(const std::string& path) {
  ShellTreeView1->Clear();
  FPaths.clear();
  FFilled.clear();
  FRooted = !path.empty();
  if (path.empty()) {
    FillDrives();
    return;
  }
  std::string root = path;
  while (root.size() > 3 && root.back() == '\\') root.pop_back();
  if (root.size() == 2 && root[1] == ':') root += '\\';
  AddFolderNode(-1, root);
  ShellTreeView1->Expand(0);
}

std::string TfrmSelectFolder::NodePath(int node) const {
  return node >= 0 && size_t(node) < FPaths.size() ? FPaths[size_t(node)] : std::string();
}

void TfrmSelectFolder::ShellTreeView1Change() {
  const int node = ShellTreeView1->Selected();
  if (node < 0 || FOpening) return;
  Edit1->SetText(FPathMode == kPathModeFullPath ? NodePath(node)
                                                : ShellTreeView1->Nodes()[size_t(node)].Text);
}

void TfrmSelectFolder::OpenAtBoxFolder() {
  std::string target = Edit1->Text();
  if (FPathMode == kPathModeDisplayName) {
    // A name is looked for under the one folder the tree holds (the start menu's groups).
    if (target.empty() || !FRooted || FPaths.empty() || target.find('\\') != std::string::npos)
      return;
    target = ChildPath(FPaths[0], target);
  }
  int node = -1;
  for (;;) {
    int deeper = -1;
    const std::vector<forms::TTreeNode>& nodes = ShellTreeView1->Nodes();
    for (size_t i = 0; i < nodes.size() && deeper < 0; ++i)
      if (nodes[i].Parent == node && FolderHolds(FPaths[i], target)) deeper = int(i);
    if (deeper < 0) break;
    node = deeper;
    if (FPaths[size_t(node)].size() >= target.size()) break;  // the folder itself
    ShellTreeView1->Expand(node);
  }
  if (node < 0) return;
  FOpening = true;
  ShellTreeView1->Select(node);
  FOpening = false;
}

void TfrmSelectFolder::ShellTreeView1Expanding(int node) {
  if (node < 0 || size_t(node) >= FFilled.size() || FFilled[size_t(node)]) return;
  FFilled[size_t(node)] = true;
  const std::string folder = FPaths[size_t(node)];
  std::vector<FolderEntry> entries = FPlatform.ListFolder(folder);
  // Folders only, and none the user is not meant to see.
  std::erase_if(entries, [](const FolderEntry& e) {
    return !(e.attributes & file_attr::kDirectory) || (e.attributes & file_attr::kHidden);
  });
  std::sort(entries.begin(), entries.end(), NameBefore);
  for (const FolderEntry& entry : entries) AddFolderNode(node, ChildPath(folder, entry.name));
  if (entries.empty()) ShellTreeView1->SetHasChildren(node, false);
}

void TfrmSelectFolder::AddFolderNode(int parent, const std::string& path) {
  // Each node may hold folders until it is opened and read.
  ShellTreeView1->AddNode(parent, FPlatform.DisplayName(path), true);
  FPaths.push_back(path);
  FFilled.push_back(false);
}

void TfrmSelectFolder::FillDrives() {
  const uint32_t drives = FPlatform.LogicalDrives();
  for (int i = 0; i < 26; ++i)
    if (drives & (1u << i)) AddFolderNode(-1, std::string(1, char('A' + i)) + ":\\");
}

}  // namespace setupkit
