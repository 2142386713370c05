// The manifest reference, printed from the tables the manifest is checked against.
#include <sstream>

#include "package/setting_names.h"
#include "tools/manifest_schema.h"
#include "tools/setup_checks.h"

namespace setupkit::schema {
namespace {

std::string U(std::string_view gbk) { return ForMessage(std::string(gbk)); }

// A table cell: no line breaks, and a bar that does not end the cell.
std::string Cell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|')
      out += "\\|";
    else if (c == '\n')
      out += ' ';
    else
      out += c;
  }
  return out;
}

std::string Code(std::string_view text) {
  return text.empty() ? std::string() : "`" + Cell(text) + "`";
}

const char* TypeText(FieldType type) {
  switch (type) {
    case FieldType::Text:
      return "text";
    case FieldType::Path:
      return "path";
    case FieldType::Integer:
      return "integer";
    case FieldType::Boolean:
      return "true/false";
    case FieldType::Word:
      return "word";
    case FieldType::Words:
      return "list of words";
    case FieldType::TextList:
      return "text or list";
    case FieldType::Pages:
      return "list of page captions";
    case FieldType::Table:
      return "table";
    case FieldType::PageTables:
      return "tables";
    case FieldType::Records:
      return "array of tables";
    case FieldType::RegistryValue:
      return "by type";
  }
  return "";
}

void FieldTable(std::ostream& out, const Record& record) {
  out << "| key | type | required | default | what it does | example |\n";
  out << "|---|---|---|---|---|---|\n";
  for (const Field& f : record.Fields) {
    std::string effect(f.Effect);
    if (!f.Words.empty()) {
      effect += ": ";
      for (size_t i = 0; i < f.Words.size(); ++i)
        effect += (i ? ", " : "") + std::string("`") + std::string(f.Words[i].Name) + "`";
    }
    out << "| `" << f.Name << "` | " << TypeText(f.Type) << " | " << (f.Required ? "yes" : "")
        << " | " << Cell(U(f.Default)) << " | " << Cell(effect) << " | " << Code(U(f.Example))
        << " |\n";
  }
  out << "\n";
}

void WordTable(std::ostream& out, const char* heading, std::span<const Word> words) {
  out << "| " << heading << " | meaning |\n|---|---|\n";
  for (const Word& w : words) out << "| `" << w.Name << "` | " << Cell(U(w.Meaning)) << " |\n";
  out << "\n";
}

void SettingTable(std::ostream& out, std::string_view section) {
  out << "| key | value | default | what it does | example |\n|---|---|---|---|---|\n";
  for (const Setting& s : Settings())
    if (s.Section == section)
      out << "| `\"" << U(s.Key) << "\"` | " << KindInfo(s.Kind).Name << " | " << Cell(U(s.Default))
          << " | " << Cell(U(s.Effect)) << " | " << Code(U(s.Example)) << " |\n";
  out << "\n";
}

}  // namespace

std::string ReferenceMarkdown() {
  std::ostringstream out;
  out << "# Manifest reference\n\n"
         "<!-- Made by `setupkit reference` from tools/manifest_schema.cpp; a test compares the "
         "two. Edit the tables there, then run `setupkit reference > docs/reference.md`. -->\n\n"
         "Every key, setting, page, flag, kind and location listed here is accepted by `setupkit "
         "build`, and nothing else: an unknown name, a value of the wrong type or out of range, "
         "a destination that is no full path on the user's machine stops the build with the "
         "file, the line and, where one is near, the name that was probably meant. The guide "
         "with whole examples is [manifest.md](manifest.md).\n\n"
         "Names other than ASCII are keys in double quotes, as TOML wants them. Paths of files "
         "to pack are relative to the manifest and use `/` or `\\`.\n\n";

  out << "## The top level\n\n";
  FieldTable(out, Root());

  out << "## Settings\n\n"
         "Settings go in `[settings]` (the global ones), in `[page.\"caption\"]` (one table per "
         "wizard page, captioned as in `pages`) and in `[compile]`. A page's settings count "
         "also when the page is not shown: the installation folder's default, for one, is used "
         "by unattended runs. What each value kind takes is under [Value kinds](#value-kinds).\n\n";
  out << "### `[settings]`\n\n";
  SettingTable(out, kGlobalSection);
  for (const Page& page : Pages()) {
    out << "### `[page.\"" << U(page.Caption) << "\"]`: " << page.English << "\n\n";
    SettingTable(out, page.Caption);
  }
  out << "### `[compile]`\n\n";
  SettingTable(out, kCompileSection);

  out << "### Value kinds\n\n| kind | the manifest writes |\n|---|---|\n";
  for (const ValueKindInfo& kind : ValueKinds())
    out << "| " << kind.Name << " | " << Cell(U(kind.Accepts)) << " |\n";
  out << "\n";

  out << "### Locate rule\n\n"
         "The value of `\""
      << U(names::kKeyAutoLocate)
      << "\"` is a table of these fields (or the "
         "nine-field text the setup data holds, in this order). With use_setup_folder the "
         "setup's folder is taken; else reg_key is read when the setup loads and each time the "
         "folder page shows; search_disks runs on the page only.\n\n";
  FieldTable(out, LocateRule());

  out << "## `[package_manager]`: the package-manager manifest's own values\n\n"
         "Read by `setupkit build --manifest-out DIR` only, for the package-manager manifest "
         "([release.md](release.md)).\n\n";
  FieldTable(out, PackageManager());

  out << "## Wizard pages\n\n"
         "`pages` lists the pages to show, by caption; the wizard keeps this order whatever "
         "the list's. Without `pages` the setup installs at once, with no window.\n\n"
         "| caption | page | shows |\n|---|---|---|\n";
  for (const Page& page : Pages())
    out << "| `\"" << U(page.Caption) << "\"` | " << page.English << " | " << Cell(page.Shows)
        << " |\n";
  out << "\n";

  for (const Record& record : Records()) {
    out << "## `[[" << record.Name << "]]`: " << record.Summary << "\n\n";
    FieldTable(out, record);
    if (record.Name == "file") {
      out << "### File kinds\n\n";
      WordTable(out, "kind", FileKinds());
      out << "### File flags\n\n";
      WordTable(out, "flag", FileFlags());
    } else if (record.Name == "registry") {
      out << "### Registry types\n\n";
      WordTable(out, "type", RegistryTypes());
      out << "### Roots\n\n| root | short form |\n|---|---|\n";
      for (const Word& root : RegistryRoots())
        out << "| `" << root.Name << "` | `" << root.Meaning << "` |\n";
      out << "\n### Value aliases\n\nReplaced in a string value's name and data; only the "
             "first alias found, and only its first occurrence.\n\n"
             "| alias | becomes |\n|---|---|\n";
      for (const FolderAlias& alias : ValueAliases())
        out << "| `" << Cell(U(alias.Alias)) << "` | " << Cell(U(alias.Base)) << " |\n";
      out << "\n";
    } else if (record.Name == "shortcut") {
      out << "### Shortcut kinds\n\n";
      WordTable(out, "kind", ShortcutKinds());
      out << "### Locations\n\nThe first part of `location`; parts after it are subfolders.\n\n"
             "| location | made when | folder |\n|---|---|---|\n";
      for (const ShortcutLocation& l : ShortcutLocations())
        out << "| `" << U(l.Word) << "` | " << Cell(l.MadeWhen) << " | " << Cell(l.Folder)
            << " |\n";
      out << "\n";
    }
  }

  out << "## Folder aliases\n\n"
         "A destination folder starts with one of these; the rest of the path follows after a "
         "backslash. They are tried in this order, the first that matches wins.\n\n"
         "| alias | stands for |\n|---|---|\n";
  for (const FolderAlias& alias : FolderAliases())
    out << "| `" << Cell(U(alias.Alias)) << "` | " << Cell(U(alias.Base)) << " |\n";
  out << "\n## Forms and methods\n\n";
  WordTable(out, "form", PackageForms());
  WordTable(out, "method", Methods());
  std::string text = out.str();
  text.pop_back();  // one newline at the end
  return text;
}

}  // namespace setupkit::schema
