#include "engine/AutoLocate.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/text.h"
#include "engine/SysCompile.h"

namespace setupkit {

const TCOMPILE_INSSEARCH_PARMS& TInstallWizard::InsSearchParms() {
  const std::string text = CompileInfo.AutoLocateRule();
  if (FRuleText != text) {
    FRuleText = text;
    FRule = ParseInsSearchRule(text);
    // Said once: the rule is read at loading and on every visit of the folder page.
    if (!FRule.Error.empty()) ShowBox(FRule.Error, MessageButtons::Ok);
  }
  return FRule.Parms;
}

std::string TInstallWizard::SetupFolder() const {
  // A relaunched copy runs from a private folder; its data folder is the user's setup folder.
  std::string folder = !DataFolder.empty() ? DataFolder : FolderOf(ExePath);
  if (EndsWithBackslash(folder) && folder.size() > 3) folder.pop_back();
  return folder;
}

std::string TInstallWizard::SearchDisks() {
  const TCOMPILE_INSSEARCH_PARMS& rule = InsSearchParms();
  const std::vector<std::string> names = SplitList(rule.MarkerFiles);
  if (names.empty()) return {};
  std::string result;
  if (rule.SearchSetupFolderFirst) result = FindMarkerFile(SetupFolder(), names);
  const uint32_t drives = FPlatform.LogicalDrives();
  for (char letter = 'A'; result.empty() && letter <= 'Z'; ++letter) {
    if (!(drives & (1u << (letter - 'A')))) continue;
    const std::string root = std::string(1, letter) + ":";
    const DriveType type = FPlatform.DriveTypeOf(root + "\\");
    if (type == DriveType::CdRom || type == DriveType::Removable) continue;
    result = FindMarkerFile(root, names);
  }
  return result;
}

std::string TInstallWizard::FindMarkerFile(const std::string& folder,
                                           const std::vector<std::string>& names) {
  std::string base = folder;
  if (EndsWithBackslash(base)) base.pop_back();
  for (const FolderEntry& entry : FPlatform.ListFolder(base + "\\")) {
    const std::string path = base + "\\" + entry.name;
    if (entry.attributes & file_attr::kDirectory) {
      // A junction may lead back up the tree; what it points at is searched where it lies.
      if (!(entry.attributes & file_attr::kReparsePoint)) {
        std::string found = FindMarkerFile(path, names);
        if (!found.empty()) return found;
      }
    } else {
      for (const std::string& name : names)
        if (SameText(entry.name, name)) return base;
    }
    if (OnSearchProgress) OnSearchProgress(path);
  }
  return {};
}

int64_t TInstallWizard::ComponentsSize() const {
  int64_t sum = 0;
  for (const TCOMPILE_COMPONENT_DATA& component : CompileInfo.ComponentList)
    if (ListContainsItem(Options.Components, component.Name)) sum += int64_t(component.Size);
  return sum;
}

int64_t TInstallWizard::DriveFreeSpace(char letter) {
  const char drive = (letter >= 'a' && letter <= 'z') ? char(letter - 32) : letter;
  if (drive < 'A' || drive > 'Z') return -1;
  const std::optional<uint64_t> free = FPlatform.FreeSpace(std::string(1, drive) + ":\\");
  return free ? int64_t(std::min<uint64_t>(*free, INT64_MAX)) : -1;
}

bool TInstallWizard::HasEnoughSpace(char letter) {
  return DriveFreeSpace(letter) > ComponentsSize() + Options.BaseSize;
}

}  // namespace setupkit
