#include "common/setup_switches.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

// What a parse gave, in one comparable text: the switches set, or the error.
std::string Describe(const SwitchParse& parse) {
  if (!parse.Ok()) return "error";
  const SetupSwitches& s = parse.Switches;
  std::string text;
  if (s.Silent) text += "S ";
  if (s.SilentProgress) text += "SP ";
  if (s.NoRestart) text += "NORESTART ";
  if (s.Help) text += "? ";
  auto value = [&text](const char* name, const std::optional<std::string>& v) {
    if (v) text += std::string(name) + "[" + *v + "] ";
  };
  value("DIR", s.Folder);
  value("COMPONENTS", s.Components);
  value("TASKS", s.Tasks);
  value("LANG", s.Language);
  value("LOG", s.LogFile);
  if (!text.empty()) text.pop_back();
  return text;
}

struct Case {
  const char* name;
  std::string commandTail;
  std::string expected;
};

// 程序 in GBK; its bytes hold no quote or blank.
const std::string kGbkFolder = "C:\\\xB3\xCC\xD0\xF2";

class SwitchTable : public ::testing::TestWithParam<Case> {};

TEST_P(SwitchTable, Parses) {
  EXPECT_EQ(Describe(ParseSetupSwitches(GetParam().commandTail)), GetParam().expected)
      << GetParam().commandTail;
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SwitchTable,
    ::testing::Values(
        Case{"Nothing", "   ", ""}, Case{"NamesIgnoreCase", "/s /NoRestart /sP", "S SP NORESTART"},
        Case{"SwitchesWithoutBlanks", "/S/NORESTART", "S NORESTART"}, Case{"Help", "/?", "?"},
        Case{"QuotedFolderWithBlanks", "/DIR=\"C:\\Program Files\\App\"",
             "DIR[C:\\Program Files\\App]"},
        Case{"TrailingBackslashStaysInTheFolder", "/DIR=\"C:\\App\\\" /S", "S DIR[C:\\App\\]"},
        Case{"DoubledQuoteInValue", "/LOG=\"C:\\a\"\"b.log\"", "LOG[C:\\a\"b.log]"},
        Case{"GbkFolder", "/dir=" + kGbkFolder, "DIR[" + kGbkFolder + "]"},
        Case{"BlanksAroundEquals", "/DIR = \"C:\\A B\"  /LANG= English",
             "DIR[C:\\A B] LANG[English]"},
        Case{"PathVariablesKeptForTheRun", "/DIR=%ProgramFiles%\\App", "DIR[%ProgramFiles%\\App]"},
        Case{"RepeatedSwitchLastWins", "/DIR=C:\\A /DIR=C:\\B /S /S", "S DIR[C:\\B]"},
        Case{"ListsAsGiven", "/COMPONENTS=Tool,Extra /TASKS=Desktop,startmenu",
             "COMPONENTS[Tool,Extra] TASKS[Desktop,startmenu]"},
        Case{"EmptyListChoosesNone", "/COMPONENTS= /TASKS=\"\"", "COMPONENTS[] TASKS[]"},
        Case{"EmptyValueBeforeNextSwitch", "/LANG= /S", "error"},
        Case{"EmptyFolder", "/DIR=\"\"", "error"}, Case{"EmptyLogAtTheEnd", "/S /LOG=", "error"},
        Case{"UnknownSwitch", "/S /QUIET", "error"},
        Case{"UnknownTask", "/TASKS=desktop,taskbar", "error"},
        Case{"ValueOnAFlag", "/S=1", "error"}, Case{"FlagValueMissing", "/DIR /S", "error"},
        Case{"UnclosedQuote", "/DIR=\"C:\\App", "error"},
        Case{"TextAfterClosingQuote", "/DIR=\"C:\\A\"B", "error"},
        Case{"WordWithoutSlash", "/S install", "error"}, Case{"DashIsNoSwitch", "-S", "error"}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

TEST(SwitchParse, KeepsWhatCameBeforeTheFault) {
  // The log file named before a bad switch still receives the line about it.
  const SwitchParse parse = ParseSetupSwitches("/LOG=C:\\x.log /S /BOGUS");
  EXPECT_FALSE(parse.Ok());
  EXPECT_EQ(parse.Switches.LogFile, "C:\\x.log");
  EXPECT_TRUE(parse.Switches.Silent);
  EXPECT_NE(parse.Error.find("/BOGUS"), std::string::npos) << parse.Error;
}

TEST(ExitCodes, EachOutcomeHasItsCode) {
  const std::pair<RunOutcome, int> table[] = {
      {RunOutcome::Installed, 0},
      {RunOutcome::NothingToInstall, 1603},
      {RunOutcome::InstalledRebootPending, 3010},
      {RunOutcome::Cancelled, 1602},
      {RunOutcome::Failed, 1603},
      {RunOutcome::BadUsage, 1639},
      {RunOutcome::ElevationRefused, 1223},
      {RunOutcome::AnotherSetupRunning, 1618},
  };
  for (const auto& [outcome, code] : table)
    EXPECT_EQ(int(ExitCodeFor(outcome)), code) << int(outcome);
}

}  // namespace
}  // namespace setupkit
