#pragma once
// Starting a Windows program from a test and watching it from outside: its process tree in a job,
// its message boxes read and answered.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace setupkit::test {

// A message box seen during a run: its title, its text and the time it was answered.
struct SeenBox {
  std::wstring Title;
  std::wstring Text;
  uint64_t AnsweredAt = 0;
};

// Decides the button of a box (IDOK, IDCANCEL, ...); may act first, like inserting a disc.
using BoxAnswer = std::function<int(const SeenBox&)>;

// Called between the polls of a run, to look at the program's windows and act on them.
using RunWatch = std::function<void()>;

struct RunResult {
  DWORD ExitCode = STILL_ACTIVE;
  DWORD Pid = 0;  // of the program started, not of the copies it started
  std::vector<SeenBox> Boxes;
};

inline uint64_t Now() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

inline std::wstring WindowText(HWND window) {
  wchar_t buffer[4096] = {};
  GetWindowTextW(window, buffer, 4096);
  return buffer;
}

// The enumeration callback: a stdcall function on i686, which a lambda does not convert to.
inline BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

inline std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

inline std::vector<HWND> ChildWindows(HWND parent) {
  std::vector<HWND> windows;
  EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

inline std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// Starts exe and waits until it and every process it started have ended, answering the boxes of
// other processes than this one (OK unless answer says otherwise). The job ends whatever is left
// should the run hang.
inline RunResult RunProgram(const std::wstring& exe, const std::wstring& parameters = L"",
                            const BoxAnswer& answer = nullptr, int timeoutSeconds = 120,
                            const RunWatch& watch = nullptr) {
  RunResult result;
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  std::wstring commandLine = L"\"" + exe + L"\"" + (parameters.empty() ? L"" : L" " + parameters);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start the program, error " << GetLastError();
    CloseHandle(job);
    return result;
  }
  AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  result.Pid = process.dwProcessId;

  std::set<HWND> answered;
  auto activeProcesses = [job] {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                   nullptr))
      return DWORD(0);
    return info.ActiveProcesses;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    const bool firstEnded = WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0;
    if (firstEnded && activeProcesses() == 0) break;
    if (watch) watch();
    for (HWND box : TopLevelWindows()) {
      DWORD pid = 0;
      GetWindowThreadProcessId(box, &pid);
      if (ClassOf(box) != L"#32770" || !IsWindowVisible(box) || pid == GetCurrentProcessId() ||
          answered.count(box))
        continue;
      answered.insert(box);
      SeenBox seen{WindowText(box), WindowText(GetDlgItem(box, 0xFFFF))};
      const int button = answer ? answer(seen) : IDOK;
      seen.AnsweredAt = Now();
      result.Boxes.push_back(seen);
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program did not end within " << timeoutSeconds << " s";
      TerminateJobObject(job, 1);
      WaitForSingleObject(process.hProcess, 10000);
      break;
    }
  }
  GetExitCodeProcess(process.hProcess, &result.ExitCode);
  TerminateJobObject(job, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(job);
  return result;
}

}  // namespace setupkit::test
