#pragma once
// Interface texts: every user-visible text has a three-digit id and a built-in default; a language
// pack can replace them. The wizard owns one of these for the whole run.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace setupkit {

// The language every run starts with.
inline constexpr std::string_view kDefaultLanguageName =
    "\xD6\xD0\xCE\xC4\xBC\xF2\xCC\xE5";  // 中文简体

// Fills the "%s" placeholders (either case) of a text that is data, never a format string: the
// n-th placeholder takes args[n], those beyond the arguments stay as written, and nothing else
// ("%d", "%n", "%%") is read.
std::string FillPlaceholders(std::string_view text, std::span<const std::string_view> args);

class TLangTexts {
 public:
  // Gives the language pack's text, or nothing when the package carries no pack. A pack that
  // cannot be read should be given as an empty text.
  using PackSource = std::function<std::optional<std::string>()>;

  // Makes name current and loads its texts. Without a pack the texts stay as they are; a
  // language the pack names no section for has none (the built-in defaults show).
  void SetLanguage(std::string_view name, const PackSource& pack);

  // The text of id (exact match) or defaultText; every "%s" (any case) becomes productName.
  std::string LangText(std::string_view id, std::string_view defaultText,
                       std::string_view productName) const;
  // The text of id, empty when the pack has none; placeholders left for the caller.
  std::string LangRawText(std::string_view id) const;

  // Puts back the language and texts of saved, a copy taken earlier; whether the package carries
  // a pack stays as it is now.
  void Restore(const TLangTexts& saved) {
    FLanguage = saved.FLanguage;
    FTextList = saved.FTextList;
  }

  const std::string& Language() const { return FLanguage; }
  bool HasLanguagePack() const { return FHasPack; }
  // "id=text" lines in section order.
  const std::vector<std::string>& TextList() const { return FTextList; }
  // The text list as the uninstall log stores it: each line followed by CR LF.
  std::string AllTexts() const;

 private:
  const std::string* Find(std::string_view id) const;

  std::string FLanguage;
  bool FHasPack = false;
  std::vector<std::string> FTextList;
};

}  // namespace setupkit
