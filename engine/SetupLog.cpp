#include "engine/SetupLog.h"

#include <chrono>
#include <cstdio>

#include "common/encoding.h"

namespace setupkit {

std::string FormatLogTime(FileTime local) {
  // FILETIME counts 100 ns from 1601-01-01, 134774 days before 1970-01-01.
  using namespace std::chrono;
  const int64_t days100ns = 864000000000;
  const year_month_day day{sys_days{days{int64_t(local / days100ns) - 134774}}};
  const uint64_t inDay = local % days100ns;
  const unsigned ms = unsigned(inDay / 10000);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%03u", int(day.year()),
                unsigned(day.month()), unsigned(day.day()), ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

namespace {

FileTime UtcNow() {
  using namespace std::chrono;
  const auto since1970 = duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(
      system_clock::now().time_since_epoch());
  return FileTime(since1970.count()) + 116444736000000000ull;
}

std::string ValueText(const RegValue& value) {
  if (value.IsText()) {
    // Appended: GCC 12 warns falsely about "\"" + text.
    std::string quoted(1, '"');
    quoted.append(value.Text()).push_back('"');
    return quoted;
  }
  if (std::optional<uint32_t> number = value.AsDword()) return "dword " + std::to_string(*number);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex = "hex ";
  for (uint8_t b : value.data) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

std::string KeyText(RootKey root, const std::string& subkey) {
  return std::string(RootKeyName(root)) + (subkey.starts_with('\\') ? "" : "\\") + subkey;
}

// A key whose writes and deletions go to the log.
class LoggingKey : public RegKey {
 public:
  LoggingKey(std::unique_ptr<RegKey> key, std::string path, TInstallLogSink* log)
      : FKey(std::move(key)), FPath(std::move(path)), FLog(log) {}
  bool SetValue(const std::string& name, const RegValue& value) override {
    const bool ok = FKey->SetValue(name, value);
    LogLine(FLog, std::string(ok ? "registry value written: " : "registry value NOT written: ") +
                      FPath + " | " + (name.empty() ? "(default)" : name) + " = " +
                      ValueText(value));
    return ok;
  }
  std::optional<RegValue> GetValue(const std::string& name) override {
    return FKey->GetValue(name);
  }
  bool DeleteValue(const std::string& name) override {
    const bool ok = FKey->DeleteValue(name);
    if (ok) LogLine(FLog, "registry value deleted: " + FPath + " | " + name);
    return ok;
  }
  std::vector<std::string> ValueNames() override { return FKey->ValueNames(); }
  std::vector<std::string> SubkeyNames() override { return FKey->SubkeyNames(); }

 private:
  std::unique_ptr<RegKey> FKey;
  std::string FPath;
  TInstallLogSink* FLog;
};

const char* ButtonsText(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok:
      return "OK";
    case MessageButtons::OkCancel:
      return "OK/Cancel";
    case MessageButtons::YesNo:
      return "Yes/No";
  }
  return "";
}

const char* AnswerText(MessageAnswer answer) {
  switch (answer) {
    case MessageAnswer::Ok:
      return "OK";
    case MessageAnswer::Cancel:
      return "Cancel";
    case MessageAnswer::Yes:
      return "Yes";
    case MessageAnswer::No:
      return "No";
  }
  return "";
}

}  // namespace

TSetupLog::TSetupLog(Platform& machine, std::string path,
                     std::function<void(const std::string&)> onFault)
    : FMachine(machine), FPath(std::move(path)), FOnFault(std::move(onFault)) {}

void TSetupLog::Fail(const std::string& why) {
  FFailed = true;
  FFile.reset();
  if (FOnFault) FOnFault("setup: the install log " + FPath + " cannot be written: " + why);
}

void TSetupLog::Line(std::string_view text) {
  if (FFailed) return;
  try {
    if (!FFile) {
      FFile = FMachine.OpenFile(FPath, FileAccess::Write, file_share::kRead | file_share::kWrite,
                                FileCreate::AppendPlain);
      if (!FFile) return Fail("error " + std::to_string(FMachine.LastError()));
    }
    std::string line = FormatLogTime(FMachine.UtcToLocal(UtcNow())) + "  ";
    line += GbkToUtf8(text);
    line += "\r\n";
    FFile->Seek(FFile->Size());
    FFile->Write(line.data(), line.size());
  } catch (const std::exception& error) {
    Fail(error.what());
  }
}

bool TLoggingPlatform::CreateFolder(const std::string& path) {
  const bool ok = FMachine.CreateFolder(path);
  if (ok) Log("folder created: " + path);
  return ok;
}

std::unique_ptr<RegKey> TLoggingPlatform::OpenKey(RootKey root, const std::string& subkey,
                                                  bool create) {
  std::unique_ptr<RegKey> key = FMachine.OpenKey(root, subkey, create);
  if (!key) {
    if (create) Log("registry key NOT opened: " + KeyText(root, subkey));
    return key;
  }
  return std::make_unique<LoggingKey>(std::move(key), KeyText(root, subkey), FLog);
}

bool TLoggingPlatform::DeleteKeyTree(RootKey root, const std::string& subkey) {
  const bool ok = FMachine.DeleteKeyTree(root, subkey);
  Log(std::string(ok ? "registry key deleted: " : "registry key NOT deleted: ") +
      KeyText(root, subkey));
  return ok;
}

StartResult TLoggingPlatform::Execute(const ExecuteRequest& request) {
  const StartResult result = FMachine.Execute(request);
  std::string line = "program started: " + request.file;
  if (!request.parameters.empty()) line += " " + request.parameters;
  if (!request.verb.empty()) line += " (verb " + request.verb + ")";
  if (!result.started)
    line = "program NOT started, error " + std::to_string(result.error) + ": " + request.file;
  else if (result.waited)
    line += ", ended with " + std::to_string(result.exitCode);
  Log(line);
  return result;
}

StartResult TLoggingPlatform::StartProcess(const ProcessRequest& request) {
  const StartResult result = FMachine.StartProcess(request);
  Log(std::string(result.started ? "program started: " : "program NOT started: ") +
      request.commandLine);
  return result;
}

bool TLoggingPlatform::CreateShellLink(const std::string& linkPath, const ShellLink& link) {
  const bool ok = FMachine.CreateShellLink(linkPath, link);
  Log(std::string(ok ? "shortcut written: " : "shortcut NOT written: ") + linkPath + " -> " +
      link.target + (link.arguments.empty() ? "" : " " + link.arguments));
  return ok;
}

void TLoggingPlatform::WriteUrlShortcut(const std::string& path, const std::string& url,
                                        const std::string& iconFile) {
  FMachine.WriteUrlShortcut(path, url, iconFile);
  Log("shortcut written: " + path + " -> " + url);
}

bool TLoggingPlatform::RestartWindows() {
  Log("restart of Windows asked for");
  return FMachine.RestartWindows();
}

MessageAnswer TLoggingPlatform::ShowMessage(const std::string& text, const std::string& caption,
                                            MessageButtons buttons, MessageIcon icon) {
  if (FUnattended) {
    // Nobody to ask: the answer that changes nothing more.
    const MessageAnswer answer = buttons == MessageButtons::Ok      ? MessageAnswer::Ok
                                 : buttons == MessageButtons::YesNo ? MessageAnswer::No
                                                                    : MessageAnswer::Cancel;
    Log("message box (" + std::string(ButtonsText(buttons)) + "), not shown: " + text +
        " -> answered " + AnswerText(answer));
    return answer;
  }
  const MessageAnswer answer = FMachine.ShowMessage(text, caption, buttons, icon);
  Log("message box (" + std::string(ButtonsText(buttons)) + "): " + text + " -> " +
      AnswerText(answer));
  return answer;
}

}  // namespace setupkit
