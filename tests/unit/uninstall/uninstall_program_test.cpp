#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "common/text.h"
#include "platform/sandbox/sandbox.h"
#include "uninstall/UnsLib.h"
#include "uninstall/program/unInstall.h"
#include "uninstall/program/unInstallForm.h"
#include "tests/unit/support/test_support.h"

namespace setupkit {
namespace {

using forms::NullRenderer;
using forms::TForm;

const std::string kProgram = "C:\\Program Files\\App\\unInstall.exe";
const std::string kLog = "C:\\Program Files\\App\\unInstall.log";
const std::string kProduct = "App 1.0";

// A small installed product: one file, one kept file, a folder, a registry value and its entry.
class UninstallProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    machine_ = std::make_unique<SandboxPlatform>(root_);
    machine_->SetProgramPath(kProgram);
    EXPECT_TRUE(machine_->CreateFolderTree("C:\\Program Files\\App\\Data"));
    machine_->WriteFileBytes(kProgram, "MZ");
    machine_->WriteFileBytes("C:\\Program Files\\App\\app.exe", "MZ");
    machine_->WriteFileBytes("C:\\Program Files\\App\\settings.ini", "keep");
    EXPECT_TRUE(
        machine_->OpenKey(RootKey::CurrentUser, "Software\\App", true)->SetString("Path", "x"));
    EXPECT_TRUE(
        machine_->OpenKey(RootKey::LocalMachine, std::string(kUninstallKeyBase) + "APP", true)
            ->SetString("DisplayName", kProduct));
  }
  void TearDown() override { machine_.reset(); }

  void WriteLog(const std::string& texts) {
    TUnsLib log(*machine_);
    log.SetProductNames(kProduct, "APP");
    log.AddFile("C:\\Program Files\\App", 0, 1);
    log.AddFile("C:\\Program Files\\App\\Data", 0, 1);
    log.AddFile("C:\\Program Files\\App\\app.exe", 0, 0);
    log.AddFile("C:\\Program Files\\App\\settings.ini", TUnsLib::kKeepFlag, 0);
    log.AddRegValue("\\HKEY_CURRENT_USER\\Software\\App", "Path");
    log.SetTexts(texts);
    log.SaveToFile(kLog);
  }
  bool Removed() {
    return !machine_->FileExists("C:\\Program Files\\App\\app.exe") &&
           !machine_->FolderExists("C:\\Program Files\\App\\Data") &&
           !machine_->OpenKey(RootKey::CurrentUser, "Software\\App", false)->HasValue("Path") &&
           !machine_->OpenKey(RootKey::LocalMachine, std::string(kUninstallKeyBase) + "APP", false);
  }
  bool SelfDeleteStarted() {
    for (const JournalEntry& e : machine_->Journal())
      if (e.kind == JournalKind::StartProcess && e.path.find("cmd.exe") != std::string::npos)
        return true;
    return false;
  }
  std::vector<JournalEntry> Boxes() {
    std::vector<JournalEntry> boxes;
    for (const JournalEntry& e : machine_->Journal())
      if (e.kind == JournalKind::MessageBox) boxes.push_back(e);
    return boxes;
  }
  // Runs the program with the user pressing the button of the form named.
  int RunPressing(const char* buttonName, std::vector<std::string> args = {"-1"}) {
    renderer_.OnShow = [buttonName](TForm& form) {
      static_cast<forms::TButton*>(form.FindControl(buttonName))->Click();
    };
    return RunUninstaller(*machine_, renderer_, args);
  }

  test::TempDir dir_;
  std::filesystem::path root_;
  std::unique_ptr<SandboxPlatform> machine_;
  NullRenderer renderer_;
};

TEST(UninstallNames, TitleAndLogPathFromTheProgramName) {
  struct Case {
    const char *program, *title, *log;
  } cases[] = {
      {"C:\\App\\unInstall.exe", "uninstall", "C:\\App\\unInstall.log"},
      {"C:\\App\\A.EXE", "A", "C:\\App\\A.log"},
      {"C:\\My.App\\UNINST.v2.exe", "Uninst", "C:\\My.App\\UNINST.v2.log"},
      // A GBK character whose trail byte is a backslash must not cut the name.
      {"C:\\\xD0\xB6\\\xD0\x5C\xC1\xA5"
       "Ab.exe",
       "\xD0\x5C\xC1\xA5"
       "ab",
       "C:\\\xD0\xB6\\\xD0\x5C\xC1\xA5"
       "Ab.log"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplicationTitle(c.program), c.title) << c.program;
    EXPECT_EQ(LogPathFor(c.program), c.log) << c.program;
  }
}

TEST_F(UninstallProgram, TextsFromTheLogBuiltInOrMissing) {
  const std::string q = "\xA1\xB0", qq = "\xA1\xB1";  // “ ”
  const std::string word = "Remove";
  struct Case {
    const char* name;
    std::string texts;
    std::string caption, label3, label4, label1, button1, button2, closing;
  } cases[] = {
      {"log texts",
       "067=" + word + "\r\n068=Intro %s.\r\n069=Remove %s now\r\n070=Stop\r\n071= is gone\r\n",
       word + q + kProduct + qq, word + q + kProduct + qq, "Remove " + kProduct + " now",
       "Intro " + kProduct + ".", "Remove(&U)", "Stop", q + kProduct + qq + " is gone"},
      {"built in", "",
       "\xD0\xB6\xD4\xD8" + q + kProduct + qq,  // 卸载“App 1.0”
       "\xD0\xB6\xD4\xD8" + q + kProduct + qq,
       // 从您的计算机中卸载“App 1.0”
       "\xB4\xD3\xC4\xFA\xB5\xC4\xBC\xC6\xCB\xE3\xBB\xFA\xD6\xD0\xD0\xB6\xD4\xD8" + q + kProduct +
           qq,
       // 这个向导将引导您卸载计算机中“App 1.0”，请点击…
       "\xD5\xE2\xB8\xF6\xCF\xF2\xB5\xBC\xBD\xAB\xD2\xFD\xB5\xBC\xC4\xFA\xD0\xB6\xD4\xD8\xBC\xC6"
       "\xCB"
       "\xE3\xBB\xFA\xD6\xD0" +
           q + kProduct + qq +
           "\xA3\xAC\xC7\xEB\xB5\xE3\xBB\xF7\xA1\xB0\xD0\xB6\xD4\xD8(&U)"
           "\xA1\xB1\xB0\xB4\xC5\xA5\xA3"
           "\xAC\xBF\xAA\xCA\xBC\xBD\xF8\xD0\xD0\xD0\xB6\xD4\xD8\xB3\xCC\xD0\xF2\xB2\xD9\xD7\xF7"
           "\xA1"
           "\xA3",
       "\xD0\xB6\xD4\xD8(&U)", "\xC8\xA1\xCF\xFB(&C)",
       // “App 1.0”已经从您的电脑中移除！
       q + kProduct + qq +
           "\xD2\xD1\xBE\xAD\xB4\xD3\xC4\xFA\xB5\xC4\xB5\xE7\xC4\xD4\xD6\xD0\xD2\xC6\xB3\xFD\xA3"
           "\xA1"},
      {"texts without 067 and 071", "068=Intro\r\n069=Head %s\r\n070=Stop\r\n", q + kProduct + qq,
       q + kProduct + qq, "Head " + kProduct, "Intro", "(&U)", "Stop", q + kProduct + qq},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLog(c.texts);
    machine_->ClearJournal();
    TUnsLib log(*machine_);
    log.LoadFromFile(kLog);
    TfrmunInstall form(renderer_, *machine_, log, kLog, "uninstall");
    EXPECT_EQ(form.Caption(), c.caption);
    EXPECT_EQ(form.Label3->Caption(), c.label3);
    EXPECT_EQ(form.Label4->Caption(), c.label4);
    EXPECT_EQ(form.Label1->Caption(), c.label1);
    EXPECT_EQ(form.Button1->Caption(), c.button1);
    EXPECT_EQ(form.Button2->Caption(), c.button2);
    EXPECT_FALSE(form.ProcessBar->Visible());

    form.Button1->Click();
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.closing);
    EXPECT_EQ(boxes[0].caption, "uninstall");
    EXPECT_EQ(boxes[0].icon, MessageIcon::Information);
    EXPECT_EQ(form.ModalResult(), forms::mrCancel);
  }
}

TEST_F(UninstallProgram, UninstallRemovesDeletesTheLogAndStartsTheSelfDelete) {
  WriteLog("");
  EXPECT_EQ(RunPressing("Button1"), 0);
  EXPECT_EQ(renderer_.ShowCount, 1);
  EXPECT_TRUE(Removed());
  EXPECT_TRUE(machine_->FileExists("C:\\Program Files\\App\\settings.ini"));  // kept
  EXPECT_TRUE(machine_->FolderExists("C:\\Program Files\\App"));  // it still holds files
  EXPECT_FALSE(machine_->FileExists(kLog));
  EXPECT_TRUE(SelfDeleteStarted());
}

TEST_F(UninstallProgram, CancelAndCloseRemoveNothing) {
  for (const char* how : {"Button2", "close box"}) {
    WriteLog("");
    if (std::string(how) == "Button2") {
      EXPECT_EQ(RunPressing("Button2"), 0);
    } else {
      renderer_.OnShow = [](TForm& form) { form.Close(); };
      EXPECT_EQ(RunUninstaller(*machine_, renderer_, {"-1"}), 0);
    }
    EXPECT_TRUE(machine_->FileExists("C:\\Program Files\\App\\app.exe")) << how;
    EXPECT_TRUE(machine_->FileExists(kLog)) << how;
    EXPECT_TRUE(Boxes().empty()) << how;
  }
}

TEST_F(UninstallProgram, ProgressGoesToTwoHundredAndASecondClickIsIgnored) {
  WriteLog("");
  TUnsLib log(*machine_);
  log.LoadFromFile(kLog);
  TfrmunInstall form(renderer_, *machine_, log, kLog, "uninstall");
  std::vector<int> positions;
  // 4 file entries and 1 registry entry: reported as steps 2..10 of 9.
  log.SetOnUninstallProgress([&](int64_t step, int64_t steps) {
    form.UninstallProgress(step, steps);
    positions.push_back(form.ProcessBar->Position());
    EXPECT_EQ(form.ProcessBar->Max(), 200);
    EXPECT_TRUE(form.ProcessBar->Visible());
  });
  int clicksDuringRemoval = 0;
  renderer_.DuringProcessMessages = [&] {
    ++clicksDuringRemoval;
    form.Button1->Click();  // a second press while the removal runs
  };
  form.Button1->Click();
  EXPECT_EQ(clicksDuringRemoval, 1);
  // 200 * step / 9 for steps 2..10, halves up, capped at 200.
  EXPECT_EQ(positions, (std::vector<int>{44, 67, 89, 111, 133, 156, 178, 200, 200}));
  EXPECT_EQ(Boxes().size(), 1u);  // one closing message: the second click did nothing
  size_t batches = 0;
  for (const JournalEntry& e : machine_->Journal()) batches += e.kind == JournalKind::StartProcess;
  EXPECT_EQ(batches, 1u);
}

TEST(UninstallProgress, RoundsToTheNearestAndNeverPassesTheEnd) {
  struct Case {
    int64_t step, steps;
    int position;
  } cases[] = {{1, 400, 1}, {1, 401, 0}, {1, 3, 67}, {2, 3, 133},
               {3, 3, 200}, {4, 3, 200}, {0, 0, 0}};
  test::TempDir dir;
  {
    SandboxPlatform machine(dir.path());
    TUnsLib log(machine);
    NullRenderer renderer;
    TfrmunInstall form(renderer, machine, log, "C:\\u.log", "u");
    for (const Case& c : cases) {
      form.ProcessBar->SetPosition(0);
      form.UninstallProgress(c.step, c.steps);
      EXPECT_EQ(form.ProcessBar->Position(), c.position) << c.step << "/" << c.steps;
    }
  }
}

// The batch holds no path: the paths reach it through its environment. It lies alone in a private
// folder it removes at the end; the program's folders go with it only when the install made them,
// innermost first.
TEST_F(UninstallProgram, SelfDeleteBatchHoldsNoPath) {
  ASSERT_TRUE(machine_->SetAttributes(kProgram, file_attr::kReadOnly | file_attr::kHidden));
  using Environment = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* name;
    std::vector<std::string> folders;  // recorded by the install
    std::string tail;
    Environment folderVariables;
  } rows[] = {
      {"no folder of the install's", {"C:\\Program Files\\App\\Data"}, "", {}},
      {"the program's folder",
       {"c:\\program files\\app"},
       "rd \"%SETUPKIT_SELF_FOLDER1%\" 2>nul\r\n",
       {{"SETUPKIT_SELF_FOLDER1", "C:\\Program Files\\App"}}},
      {"two levels",
       {"C:\\Program Files", "C:\\Program Files\\App"},
       "rd \"%SETUPKIT_SELF_FOLDER1%\" 2>nul\r\nrd \"%SETUPKIT_SELF_FOLDER2%\" 2>nul\r\n",
       {{"SETUPKIT_SELF_FOLDER1", "C:\\Program Files\\App"},
        {"SETUPKIT_SELF_FOLDER2", "C:\\Program Files"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    machine_->ClearJournal();
    TUnsLib log(*machine_);
    for (const std::string& folder : row.folders) log.AddFile(folder, 0, 1);
    StartSelfDelete(*machine_, log);
    ASSERT_EQ(machine_->Journal().size(), 1u);
    const JournalEntry& start = machine_->Journal()[0];
    EXPECT_EQ(start.kind, JournalKind::StartProcess);
    const std::string prefix = "\"C:\\Windows\\system32\\cmd.exe\" /d /q /c \"\"";
    ASSERT_EQ(start.path.rfind(prefix, 0), 0u) << start.path;
    const std::string batch =
        start.path.substr(prefix.size(), start.path.size() - prefix.size() - 2);
    const std::string folder = FolderOf(batch);
    EXPECT_EQ(machine_->ListFolder(folder).size(), 1u);
    const Bytes content = machine_->ReadFileBytes(batch);
    EXPECT_EQ(
        std::string(content.begin(), content.end()),
        "@echo off\r\n"
        "set n=0\r\n"
        ":try\r\n"
        "del /f /q \"%SETUPKIT_SELF%\" 2>nul\r\n"
        "if not exist \"%SETUPKIT_SELF%\" goto done\r\n"
        "set /a n+=1\r\n"
        "if %n% geq 120 goto done\r\n"
        "\"%SETUPKIT_PING%\" -n 2 127.0.0.1 >nul\r\n"
        "goto try\r\n"
        ":done\r\n" +
            row.tail +
            "start \"\" /b \"%SETUPKIT_CMD%\" /d /q /c rd /s /q \"%SETUPKIT_BATCH_FOLDER%\"\r\n");
    Environment environment{{"SETUPKIT_SELF", kProgram},
                            {"SETUPKIT_PING", "C:\\Windows\\system32\\ping.exe"},
                            {"SETUPKIT_CMD", "C:\\Windows\\system32\\cmd.exe"},
                            {"SETUPKIT_BATCH_FOLDER", folder}};
    environment.insert(environment.end(), row.folderVariables.begin(), row.folderVariables.end());
    EXPECT_EQ(start.environment, environment);
    EXPECT_EQ(start.show, WindowShow::Hidden);
    EXPECT_TRUE(start.idlePriority);
    EXPECT_FALSE(start.waited);
  }
  // A read-only or hidden program would not be deleted.
  EXPECT_EQ(machine_->Attributes(kProgram), file_attr::kNormal);

  // A "%" in a path: expanded as delayed, which keeps it as it is.
  machine_->ClearJournal();
  machine_->SetProgramPath("C:\\Program Files\\100% App\\unInstall.exe");
  StartSelfDelete(*machine_, TUnsLib(*machine_));
  const std::string& line = machine_->Journal().at(0).path;
  const std::string batch = line.substr(line.find("\"\"") + 2, line.size() - line.find("\"\"") - 4);
  const Bytes content = machine_->ReadFileBytes(batch);
  const std::string text(content.begin(), content.end());
  EXPECT_EQ(text.rfind("@echo off\r\nsetlocal enabledelayedexpansion\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("del /f /q \"!SETUPKIT_SELF!\" 2>nul\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("%SETUPKIT"), std::string::npos) << text;
}

TEST_F(UninstallProgram, MissingOrDamagedLogEndsBeforeTheWindow) {
  // Missing: the message with an empty caption.
  EXPECT_EQ(RunPressing("Button1"), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text,
            "\xC3\xBB\xD3\xD0\xD5\xD2\xB5\xBD\xD0\xB6\xD4\xD8\xC8\xD5\xD6\xBE\xA3\xAC\xD0\xB6\xD4"
            "\xD8\xB3\xCC\xD0\xF2\xCE\xDE\xB7\xA8\xBC\xCC\xD0\xF8\xD6\xB4\xD0\xD0\xA3\xA1");
  EXPECT_EQ(Boxes()[0].caption, "");
  EXPECT_EQ(Boxes()[0].icon, MessageIcon::Information);

  // Damaged: the error box, exit code 1, nothing removed, no window.
  WriteLog("");
  Bytes data = machine_->ReadFileBytes(kLog);
  data.resize(data.size() - 5);
  machine_->WriteFileBytes(kLog, data.data(), data.size());
  machine_->ClearJournal();
  EXPECT_EQ(RunPressing("Button1"), kExitFailed);
  EXPECT_EQ(renderer_.ShowCount, 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].icon, MessageIcon::Error);
  EXPECT_EQ(Boxes()[0].caption, "uninstall");
  EXPECT_TRUE(machine_->FileExists("C:\\Program Files\\App\\app.exe"));
  EXPECT_TRUE(machine_->FileExists(kLog));
}

TEST_F(UninstallProgram, QuietSwitchRemovesWithoutWindowOrMessage) {
  WriteLog("");
  EXPECT_EQ(RunUninstaller(*machine_, renderer_, {"-1", "/s"}), 0);
  EXPECT_EQ(renderer_.ShowCount, 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(Removed());
  EXPECT_FALSE(machine_->FileExists(kLog));
  EXPECT_TRUE(SelfDeleteStarted());
  // Nothing to remove any more: the log is gone, and that is the exit code, not a box.
  EXPECT_EQ(RunUninstaller(*machine_, renderer_, {"-1", "/S"}), kExitLogMissing);
  // A damaged log fails without a box too.
  machine_->WriteFileBytes(kLog, "damaged");
  EXPECT_EQ(RunUninstaller(*machine_, renderer_, {"-1", "/S"}), kExitFailed);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(UninstallProgram, QuietRemovalThatLeavesAFileFailsAndKeepsItListed) {
  WriteLog("");
  {
    // Held open without sharing: the file cannot go.
    auto held = machine_->OpenFile("C:\\Program Files\\App\\app.exe", FileAccess::Read,
                                   file_share::kNone, FileCreate::OpenExisting);
    ASSERT_TRUE(held);
    EXPECT_EQ(RunUninstaller(*machine_, renderer_, {"-1", "/S"}), kExitFailed);
  }
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(SelfDeleteStarted());
  TUnsLib left(*machine_);
  left.LoadFromFile(kLog);
  std::vector<std::string> files;
  for (const TUnsFileEntry& f : left.Files())
    if (f.Kind == 0) files.push_back(f.Path);
  EXPECT_EQ(files, std::vector<std::string>{"C:\\Program Files\\App\\app.exe"});
  // Once the file is free, the next run removes it and succeeds.
  EXPECT_EQ(RunUninstaller(*machine_, renderer_, {"-1", "/S"}), 0);
  EXPECT_FALSE(machine_->FileExists("C:\\Program Files\\App\\app.exe"));
  EXPECT_FALSE(machine_->FileExists(kLog));
}

TEST_F(UninstallProgram, ElevationRelaunchOnlyWithoutParameters) {
  WriteLog("");
  struct Case {
    const char* name;
    uint32_t major;
    std::vector<std::string> args;
    bool relaunch;
  } cases[] = {
      {"Vista, no parameter", 6, {}, true},
      {"quiet, not elevated", 6, {"/S"}, true},
      {"elevated copy", 6, {"-1"}, false},
      {"any parameter", 10, {"x"}, false},
      {"XP", 5, {}, false},
      {"quiet elevated copy (removes, so last)", 6, {"-1", "/S"}, false},
  };
  for (const Case& c : cases) {
    machine_->ClearJournal();
    machine_->SetOsVersion({c.major, 0, 0, 2, ""});
    renderer_.OnShow = nullptr;
    renderer_.ShowCount = 0;
    EXPECT_EQ(RunUninstaller(*machine_, renderer_, c.args), 0) << c.name;
    const bool relaunched =
        !machine_->Journal().empty() && machine_->Journal()[0].kind == JournalKind::Execute;
    EXPECT_EQ(relaunched, c.relaunch) << c.name;
    EXPECT_EQ(renderer_.ShowCount, c.relaunch || c.args.size() > 1 ? 0 : 1) << c.name;
    if (relaunched) {
      const JournalEntry& e = machine_->Journal()[0];
      EXPECT_EQ(e.verb, "runas");
      EXPECT_EQ(e.path, kProgram);
      EXPECT_EQ(e.parameters, c.args.empty() ? "-1" : "-1 /S");
      EXPECT_TRUE(e.waited);
    }
  }
  // The user refuses the prompt.
  machine_->SetOsVersion({6, 1, 7601, 2, ""});
  machine_->SetStartHandler([](const JournalEntry&) {
    StartResult r;
    r.error = os_error::kCancelled;
    return r;
  });
  machine_->ClearJournal();
  EXPECT_EQ(RunUninstaller(*machine_, renderer_, {}), kExitFailed);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Operation aborted");
  EXPECT_EQ(Boxes()[0].caption, "Application Error");
  // Quiet, the refusal is only the exit code; a copy that ran gives its own.
  machine_->ClearJournal();
  EXPECT_EQ(RunUninstaller(*machine_, renderer_, {"/S"}), kExitFailed);
  EXPECT_TRUE(Boxes().empty());
  machine_->SetStartHandler([](const JournalEntry&) {
    StartResult r;
    r.started = r.waited = true;
    r.exitCode = kExitLogMissing;
    return r;
  });
  EXPECT_EQ(RunUninstaller(*machine_, renderer_, {"/S"}), kExitLogMissing);
}

}  // namespace
}  // namespace setupkit
