#pragma once
// The auto-locate rule: where an earlier installation of the product is looked for (a registry
// value, the setup program's folder, a marker file on the disks).
#include <optional>
#include <string>
#include <string_view>

namespace setupkit {

// The rule's fields; note that the text holds MarkerFiles seventh and SearchSetupFolderFirst
// eighth.
struct TCOMPILE_INSSEARCH_PARMS {
  std::string RegKey;
  std::string RegValue;
  bool ShowMessageIfMissing = false;
  bool ExitIfMissing = false;
  std::string Message;
  bool SearchDisks = false;
  bool SearchSetupFolderFirst = false;
  std::string MarkerFiles;  // a comma list of file names
  bool UseSetupFolder = false;
  bool operator==(const TCOMPILE_INSSEARCH_PARMS&) const = default;
};

// "True"/"False" in any letter case, or a number (0 false, any other true); none for other text.
std::optional<bool> TextToBool(std::string_view text);

struct TInsSearchRule {
  TCOMPILE_INSSEARCH_PARMS Parms;  // all empty for no rule, or a malformed one
  // Why the text is not a rule (GBK, for the user); empty for a sound or an empty rule.
  std::string Error;
};

// The rule in its quoted comma-text form: nine fields, separated by commas and by blanks outside
// double quotes. Fewer fields, or a boolean field that does not convert, make it malformed: no
// rule. Fields 3, 4, 6 and 8 may be empty (false); the ninth must convert.
TInsSearchRule ParseInsSearchRule(std::string_view text);

}  // namespace setupkit
