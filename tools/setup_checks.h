#pragma once
// Authoring mistakes that setup data shows: settings the setup does not read or reads as
// something else, destinations that are no full path on the user's machine, shortcuts that make
// nothing, registry values that write other data than meant, and settings that lock a wizard
// page. `setupkit build` stops at the errors and prints the warnings, with the manifest's line;
// `setupkit test` prints both for a built package.
#include <string>
#include <vector>

#include "package/compile_info.h"

namespace setupkit {

enum class Severity { Error, Warning };

// The record a finding is about: the index is into the list the subject names.
enum class Subject { Setting, File, Registry, Shortcut, Component, Package };

struct Finding {
  Severity Level = Severity::Error;
  Subject About = Subject::Package;
  size_t Index = 0;
  std::string Message;  // UTF-8
};

// Findings in list order: settings, files, registry values, shortcuts, components, then those
// of the whole package.
std::vector<Finding> CheckSetupData(const TCompileInfo& info);

// A GBK text of the setup data as UTF-8 for a message; bytes that are no GBK stay as they are.
std::string ForMessage(const std::string& gbk);

}  // namespace setupkit
