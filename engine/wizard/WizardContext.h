#pragma once
// Everything the wizard's frame and pages may read and change, in one place: the setup data, the
// person's choices, the machine, the texts, and the few services of the run that pages call.
// A page reaches nothing else of the engine, so this is the list to read before writing one.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/AutoLocate.h"
#include "engine/LangTexts.h"
#include "engine/install/InstallOptions.h"
#include "package/compile_info.h"
#include "platform/platform.h"

namespace setupkit {

class TInstallWizard;

// One report of the install run: the item being written and the bytes written of all.
using TWizardProgress = std::function<void(const std::string& item, int64_t done, int64_t total)>;

struct TWizardContext {
  // The setup data: the pages' settings, the components, the page list.
  const TCompileInfo& Settings;
  // The person's choices: the pages fill them, the install run reads them.
  TINSTALL_PROCESS_PARMS& Options;
  Platform& Machine;
  // The texts of the language chosen; LangText (TextCatalogue.h) reads them.
  const TLangTexts& Texts;
  // A message box titled with the product name.
  std::function<MessageAnswer(const std::string& text, MessageButtons buttons)> ShowBox;
  // The install run with the choices made, on this thread: returns when the run has ended,
  // reporting to onProgress meanwhile. Errors of the run are thrown.
  std::function<void(const TWizardProgress& onProgress)> Install;
  // The folder page's automatic location: the rule (a malformed one is reported once and counts
  // as none), the folder it locates (empty: none), and the disk search for its marker file,
  // which tells onPath of the paths it passes (whatever onPath throws ends the search).
  std::function<const TCOMPILE_INSSEARCH_PARMS&()> LocateRule;
  std::function<std::string()> LocateInstalledPath;
  std::function<std::string(const std::function<void(const std::string& path)>& onPath)>
      SearchDisks;
  // The bytes the chosen components need, beyond Options.BaseSize.
  std::function<int64_t()> ComponentsSize;
  // The bytes free on the drive of a letter (either case); -1 when it cannot be asked.
  std::function<int64_t(char letter)> DriveFreeSpace;
  // Set to end the setup without installing and without the cancel question.
  bool& Terminated;
};

// The context of a wizard controller, for the frame of its run.
TWizardContext WizardContext(TInstallWizard& wizard);

// More free space on the drive of that letter than the chosen components and the base files
// need (equal is not enough).
inline bool HasEnoughSpace(const TWizardContext& context, char letter) {
  return context.DriveFreeSpace(letter) > context.ComponentsSize() + context.Options.BaseSize;
}

}  // namespace setupkit
