// The auto-locate rule's text and its fields, apart from the wizard that acts on them: the author's
// tool checks rules with the same reading.
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/AutoLocate.h"

namespace setupkit {

namespace {

constexpr size_t kRuleFields = 9;

// 设置“自动定位默认安装路径”有误：
constexpr char kMalformed[] =
    "\xC9\xE8\xD6\xC3\xA1\xB0\xD7\xD4\xB6\xAF\xB6\xA8\xCE\xBB\xC4\xAC\xC8\xCF\xB0\xB2\xD7\xB0\xC2"
    "\xB7\xBE\xB6\xA1\xB1\xD3\xD0\xCE\xF3\xA3\xBA";
// 。安装程序不自动定位安装路径。
constexpr char kNotLocated[] =
    "\xA1\xA3\xB0\xB2\xD7\xB0\xB3\xCC\xD0\xF2\xB2\xBB\xD7\xD4\xB6\xAF\xB6\xA8\xCE\xBB\xB0\xB2\xD7"
    "\xB0\xC2\xB7\xBE\xB6\xA1\xA3";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<bool> TextToBool(std::string_view text) {
  if (SameText(text, "True")) return true;
  if (SameText(text, "False")) return false;
  // A number: optional sign, digits, optional fraction.
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false, nonZero = false;
  for (bool fraction = false; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      digits = true;
      nonZero = nonZero || text[i] != '0';
    } else if (text[i] == '.' && !fraction) {
      fraction = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  return nonZero;
}

TInsSearchRule ParseInsSearchRule(std::string_view text) {
  TInsSearchRule rule;
  const std::vector<std::string> fields = SplitList(text);
  if (fields.empty()) return rule;
  if (fields.size() < kRuleFields) {
    // 应有 9 项，只有 N 项
    rule.Error = std::string(kMalformed) + "\xD3\xA6\xD3\xD0 9 \xCF\xEE\xA3\xAC\xD6\xBB\xD3\xD0 " +
                 std::to_string(fields.size()) + " \xCF\xEE" + kNotLocated;
    return rule;
  }
  TCOMPILE_INSSEARCH_PARMS& p = rule.Parms;
  auto flag = [&](size_t number, bool mayBeEmpty, bool& out) {
    const std::string& field = fields[number - 1];
    if (field.empty() && mayBeEmpty) return true;
    if (std::optional<bool> value = TextToBool(field)) {
      out = *value;
      return true;
    }
    // 第 N 项“X”不是 True、False 或数字
    rule.Error = std::string(kMalformed) + "\xB5\xDA " + std::to_string(number) +
                 " \xCF\xEE\xA1\xB0" + field +
                 "\xA1\xB1\xB2\xBB\xCA\xC7 True\xA1\xA2"
                 "False \xBB\xF2\xCA\xFD\xD7\xD6" +
                 kNotLocated;
    return false;
  };
  p.RegKey = fields[0];
  p.RegValue = fields[1];
  p.Message = fields[4];
  p.MarkerFiles = fields[6];
  if (!flag(3, true, p.ShowMessageIfMissing) || !flag(4, true, p.ExitIfMissing) ||
      !flag(6, true, p.SearchDisks) || !flag(8, true, p.SearchSetupFolderFirst) ||
      !flag(9, false, p.UseSetupFolder))
    rule.Parms = {};
  return rule;
}

}  // namespace setupkit
