#pragma once
// Initialisation-file text (language packs): sections in brackets, key=value lines, read the way
// the system's profile functions read them.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace setupkit {

class IniFile {
 public:
  static constexpr size_t kMaxValue = 2047;

  // Never fails: unreadable lines are passed over, as the system does.
  static IniFile Parse(std::string_view text);

  // The value of the first key of that name in the first section of that name, both found without
  // regard to ASCII case; blanks around it and one pair of enclosing quotes removed, cut to
  // kMaxValue bytes. defaultValue when the section or key is absent.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue = {}) const;
  // The key names of a section, in file order.
  std::vector<std::string> KeyNames(std::string_view section) const;

 private:
  struct Entry {
    std::string key, value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
    // Lower-cased key to its first entry, so reading every key of a section stays linear.
    std::unordered_map<std::string, size_t> first;
  };
  const Section* Find(std::string_view section) const;
  std::vector<Section> sections_;
  // Lower-cased name to the first section of that name.
  std::unordered_map<std::string, size_t> firstSection_;
};

}  // namespace setupkit
