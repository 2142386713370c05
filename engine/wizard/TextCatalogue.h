#pragma once
// Every interface text of the setup and the uninstaller: its three-digit id and its built-in
// default (GBK). Windows ask the catalogue for defaults instead of holding texts of their own, so a
// language pack and the built-in texts always cover the same ids.
#include <span>
#include <string>
#include <string_view>

namespace setupkit {

class TInstallWizard;
struct TWizardContext;

struct TTextEntry {
  std::string_view Id;
  std::string_view Default;
  // False where the text has no default: only the language pack gives it.
  bool HasDefault = true;
};

// In id order.
std::span<const TTextEntry> TextCatalogue();
// The entry of id (exact match), or null when the id is not one of ours.
const TTextEntry* FindText(std::string_view id);
// The built-in text of id; empty for an id without default or not in the catalogue.
std::string_view DefaultText(std::string_view id);

// The wizard's text for id: the current language's, else the built-in default, with every "%s"
// replaced by the product name.
std::string LangText(const TInstallWizard& wizard, std::string_view id);
// The same with a default of the caller's (a label's design caption).
std::string LangText(const TInstallWizard& wizard, std::string_view id,
                     std::string_view defaultText);
// The same for the frame and its pages.
std::string LangText(const TWizardContext& context, std::string_view id);
std::string LangText(const TWizardContext& context, std::string_view id,
                     std::string_view defaultText);

}  // namespace setupkit
