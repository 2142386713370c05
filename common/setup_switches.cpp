#include "common/setup_switches.h"

#include "common/text.h"

namespace setupkit {

SetupExitCode ExitCodeFor(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Installed:
      return SetupExitCode::Success;
    case RunOutcome::InstalledRebootPending:
      return SetupExitCode::RebootNeeded;
    case RunOutcome::Cancelled:
      return SetupExitCode::Cancelled;
    // Nothing was installed: a script must not count the product as there.
    case RunOutcome::NothingToInstall:
    case RunOutcome::Failed:
      return SetupExitCode::Failed;
    case RunOutcome::BadUsage:
      return SetupExitCode::BadUsage;
    case RunOutcome::ElevationRefused:
      return SetupExitCode::ElevationRefused;
    case RunOutcome::AnotherSetupRunning:
      return SetupExitCode::AnotherSetupRunning;
  }
  return SetupExitCode::Failed;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

enum class Takes { Nothing, Value, ListValue };

struct SwitchInfo {
  std::string_view name;
  Takes takes;
};

constexpr SwitchInfo kSwitches[] = {
    {"S", Takes::Nothing},         {"SP", Takes::Nothing},
    {"NORESTART", Takes::Nothing}, {"?", Takes::Nothing},
    {"DIR", Takes::Value},         {"LANG", Takes::Value},
    {"LOG", Takes::Value},         {"COMPONENTS", Takes::ListValue},
    {"TASKS", Takes::ListValue},
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Skip() { ++pos_; }
  size_t Position() const { return pos_; }
  void Rewind(size_t pos) { pos_ = pos; }
  // Up to a blank, "=", "/" or the end.
  std::string Name() {
    const size_t start = pos_;
    while (!AtEnd() && !IsBlank(Peek()) && Peek() != '=' && Peek() != '/' && Peek() != '"') ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }
  // A quoted value runs to its closing quote, "" standing for one quote; any other to a blank.
  // Quote and blank bytes are never the trail byte of a GBK character.
  std::optional<std::string> Value() {
    std::string value;
    if (Peek() != '"') {
      while (!AtEnd() && !IsBlank(Peek())) value += text_[pos_++];
      return value;
    }
    ++pos_;
    for (;;) {
      if (AtEnd()) return std::nullopt;
      const char c = text_[pos_++];
      if (c != '"') {
        value += c;
        continue;
      }
      if (Peek() != '"') break;
      value += '"';
      ++pos_;
    }
    // A closing quote must end the word: /DIR="a"b is not a folder anyone meant.
    if (!AtEnd() && !IsBlank(Peek())) return std::nullopt;
    return value;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

void Store(SetupSwitches& s, std::string_view name, std::string value) {
  if (name == "S")
    s.Silent = true;
  else if (name == "SP")
    s.SilentProgress = true;
  else if (name == "NORESTART")
    s.NoRestart = true;
  else if (name == "?")
    s.Help = true;
  else if (name == "DIR")
    s.Folder = std::move(value);
  else if (name == "LANG")
    s.Language = std::move(value);
  else if (name == "LOG")
    s.LogFile = std::move(value);
  else if (name == "COMPONENTS")
    s.Components = std::move(value);
  else if (name == "TASKS")
    s.Tasks = std::move(value);
}

std::string CheckTasks(const std::string& tasks) {
  for (const std::string& task : SplitList(tasks))
    if (!SameText(task, kTaskDesktop) && !SameText(task, kTaskQuickLaunch) &&
        !SameText(task, kTaskStartMenu))
      return "unknown task \"" + task + "\" in /TASKS";
  return {};
}

}  // namespace

SwitchParse ParseSetupSwitches(std::string_view commandTail) {
  SwitchParse result;
  Reader in(commandTail);
  for (;;) {
    in.SkipBlanks();
    if (in.AtEnd()) return result;
    if (in.Peek() != '/') {
      const std::string word = in.Name();
      result.Error = "unexpected \"" + (word.empty() ? std::string(1, in.Peek()) : word) +
                     "\": every switch starts with /";
      return result;
    }
    in.Skip();
    const std::string written = in.Name();
    const std::string name = AsciiUpperCase(written);
    const SwitchInfo* info = nullptr;
    for (const SwitchInfo& s : kSwitches)
      if (s.name == name) info = &s;
    if (!info) {
      result.Error = "unknown switch /" + written;
      return result;
    }
    // "=" may stand apart from the name and the value.
    const size_t afterName = in.Position();
    in.SkipBlanks();
    const bool hasValue = in.Peek() == '=';
    if (!hasValue) in.Rewind(afterName);
    if (info->takes == Takes::Nothing) {
      if (hasValue) {
        result.Error = "/" + written + " takes no value";
        return result;
      }
      Store(result.Switches, name, {});
      continue;
    }
    if (!hasValue) {
      result.Error = "/" + written + " needs a value: /" + written + "=...";
      return result;
    }
    in.Skip();
    const size_t afterEquals = in.Position();
    in.SkipBlanks();
    // "/COMPONENTS= /S": a blank after "=" and then the next switch leaves the value empty.
    const bool nextSwitch = in.Position() != afterEquals && in.Peek() == '/';
    std::optional<std::string> value = in.AtEnd() || nextSwitch ? std::string() : in.Value();
    if (!value) {
      result.Error = "the value of /" + written + " has no closing quote or runs on after it";
      return result;
    }
    // An empty list chooses nothing, which is a choice; an empty folder or file name is not.
    if (value->empty() && info->takes == Takes::Value) {
      result.Error = "/" + written + " has an empty value";
      return result;
    }
    if (name == "TASKS") {
      result.Error = CheckTasks(*value);
      if (!result.Ok()) return result;
    }
    Store(result.Switches, name, std::move(*value));
  }
}

std::string DefaultInstallLogName(std::string_view programFileName) {
  const size_t dot = programFileName.rfind('.');
  return std::string(programFileName.substr(0, dot)) + "-install.log";
}

std::string SetupUsageText() {
  return "Setup switches:\r\n"
         "/S\tsilent: no window and no message; every question gets its safe answer\r\n"
         "/SP\tsilent with a small progress window\r\n"
         "/DIR=\"folder\"\tthe installation folder\r\n"
         "/COMPONENTS=a,b\tthe components to install (none when empty)\r\n"
         "/TASKS=desktop,quicklaunch,startmenu\tthe shortcuts to make (none when empty)\r\n"
         "/LANG=name\tthe language\r\n"
         "/LOG=\"file\"\tthe install log (silent runs always write one)\r\n"
         "/NORESTART\tnever restart; exit code 3010 when a restart is needed\r\n"
         "/?\tthis text\r\n"
         "\r\n"
         "Exit codes: 0 installed, 3010 installed (restart needed), 1602 cancelled,\r\n"
         "1603 failed, 1639 bad command line, 1223 elevation refused,\r\n"
         "1618 another setup of this product is running.";
}

}  // namespace setupkit
