#pragma once
// The install run: files, folders, registry values, shortcuts, per-file actions, components and
// the uninstaller. It takes everything it reads and changes through an explicit context, so the
// wizard, the preview and the tests drive the same code.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "common/bytes.h"
#include "engine/install/InstallLogSink.h"
#include "engine/install/InstallOptions.h"
#include "engine/install/PathAliases.h"
#include "engine/install/Rollback.h"
#include "package/block_codec.h"
#include "package/compile_info.h"
#include "package/file_table.h"
#include "package/side_files.h"
#include "platform/platform.h"
#include "uninstall/UnsLib.h"

namespace setupkit {

class ByteSource;

// Where a long step of the engine stands: the loading of the wizard's files or the install run.
struct TProgress {
  std::string CurrentFile;
  int64_t Done = 0;
  int64_t Total = 0;
};
using TProgressHandler = std::function<void(const TProgress&)>;

struct TInstallContext {
  Platform& Machine;
  // The setup data; the run resolves the product files' paths, and what names them, in place.
  TCompileInfo& Info;
  const TINSTALL_PROCESS_PARMS& Options;
  const TPathAliases& Aliases;
  OsVersion Os;
  // The payload: the file table, its method, where its pieces lie and how blocks are decoded.
  const FileTable& Files;
  uint32_t Method = 0;
  const PayloadSources& Sources;
  const BlockCodecs& Codecs;
  TUnsLib& UnsLog;
  // The uninstaller program's bytes.
  const Bytes& UninstallerData;
  // The language pack's word for "uninstall" in the uninstaller's shortcut caption (empty: keep
  // the caption), and the texts the uninstaller shows (none without a pack).
  std::string UninstallWord;
  std::optional<std::string> UninstallTexts;
  // Updated after every decoded block and reported on the calling thread.
  TProgress& Progress;
  TProgressHandler OnProgress;
  // A message box titled with the product name.
  std::function<MessageAnswer(const std::string&, MessageButtons)> ShowBox;
  // Set when the user chose to quit; waits stop early.
  bool& Terminated;
  // Decoding threads: 0 = one per core.
  unsigned Threads = 0;
  // The journal that undoes a failed run; Machine and UnsLog must reach the machine through it.
  // None: a failed run leaves what it did.
  TRollback* Rollback = nullptr;
  // No person answers: a file in use fails the run instead of asking.
  bool Unattended = false;
  // The install log; null when none is kept.
  TInstallLogSink* Log = nullptr;
  // Set by the run when a component asked for a restart to complete it.
  bool RestartNeeded = false;
};

class TInstallRun {
 public:
  explicit TInstallRun(TInstallContext& context);
  // Throws TInstallAborted when the user ends the run at a prompt.
  void Run();

 private:
  void ResolvePaths();
  void RefuseRelativeDestinations();
  void PrepareFirstPass();
  void PrepareSecondPass();
  void CopyStep();
  void RegistryStep();
  void ShortcutStep();
  void PerFileActions();
  // phase 0 runs the components marked to run before the files are copied, 1 those after.
  void RunComponents(uint8_t phase);
  bool IsComponentInstalled(const TCOMPILE_COMPONENT_DATA& component);
  // Logs the component's exit code; one that is no success fails the run unless the component
  // may fail. 3010 and 1641 are successes that need a restart.
  void ComponentEnded(const TCOMPILE_COMPONENT_DATA& component, const StartResult& result);
  StartResult RunAndWait(const std::string& program, const std::string& parameters,
                         const std::string& directory, WindowShow show);
  void WriteUninstaller();

  TInstallContext& c_;
  Platform& machine_;
  // Files whose time, and whose attributes, were set through the handle that wrote them.
  std::unordered_set<const TCOMPILE_FILE_DATA*> timeWritten_;
  std::unordered_set<const TCOMPILE_FILE_DATA*> attributesWritten_;
};

}  // namespace setupkit
