#include "engine/LangTexts.h"

#include "common/ini.h"

namespace setupkit {

void TLangTexts::SetLanguage(std::string_view name, const PackSource& pack) {
  FLanguage = name;
  std::optional<std::string> text = pack ? pack() : std::nullopt;
  if (!text) return;
  FHasPack = true;
  IniFile ini = IniFile::Parse(*text);
  std::string section = ini.ReadString("Language", name);
  // A language the pack has no texts for shows the built-in ones, never those of the language
  // tried before it (the built-in Chinese has no section of its own).
  FTextList.clear();
  if (section.empty()) return;
  for (const std::string& key : ini.KeyNames(section))
    FTextList.push_back(key + "=" + ini.ReadString(section, key));
}

const std::string* TLangTexts::Find(std::string_view id) const {
  for (const std::string& line : FTextList) {
    size_t eq = line.find('=');
    if (eq != std::string::npos && std::string_view(line).substr(0, eq) == id) return &line;
  }
  return nullptr;
}

std::string TLangTexts::LangRawText(std::string_view id) const {
  const std::string* line = Find(id);
  return line ? line->substr(line->find('=') + 1) : std::string();
}

namespace {

// The one scan for placeholders; arg(n) gives the n-th one's text, or null to keep it.
template <typename Arg>
std::string Fill(std::string_view text, Arg arg) {
  std::string result;
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'S')) {
      if (const std::string_view* value = arg(n++)) {
        result += *value;
      } else {
        result.append(text.substr(i, 2));
      }
      i += 2;
    } else {
      result += text[i++];
    }
  }
  return result;
}

}  // namespace

std::string FillPlaceholders(std::string_view text, std::span<const std::string_view> args) {
  return Fill(text, [&](size_t n) { return n < args.size() ? &args[n] : nullptr; });
}

std::string TLangTexts::LangText(std::string_view id, std::string_view defaultText,
                                 std::string_view productName) const {
  const std::string* line = Find(id);
  const std::string_view text =
      line ? std::string_view(*line).substr(line->find('=') + 1) : defaultText;
  return Fill(text, [&](size_t) { return &productName; });
}

std::string TLangTexts::AllTexts() const {
  std::string all;
  for (const std::string& line : FTextList) all += line + "\r\n";
  return all;
}

}  // namespace setupkit
