// The sandbox's registry: a tree in memory, kept in the regedit text format.
#include <cstdio>

#include "platform/sandbox/gbk_text.h"
#include "platform/sandbox/sandbox_internal.h"

namespace setupkit {

using namespace sandbox_detail;
using RegNode = SandboxPlatform::RegNode;

namespace {

constexpr RootKey kRoots[] = {RootKey::ClassesRoot, RootKey::CurrentUser, RootKey::LocalMachine,
                              RootKey::Users, RootKey::CurrentConfig};

std::vector<std::string> KeyParts(const std::string& subkey) {
  std::vector<std::string> parts;
  for (auto& p : SplitUnits(subkey, false))
    if (!p.empty()) parts.push_back(std::move(p));
  return parts;
}

void MarkDeleted(RegNode& node) {
  node.deleted = true;
  for (auto& [fold, child] : node.children) MarkDeleted(*child);
}

class SandboxKey : public RegKey {
 public:
  SandboxKey(SandboxPlatform& owner, std::shared_ptr<RegNode> node)
      : owner_(owner), node_(std::move(node)) {}

  bool SetValue(const std::string& name, const RegValue& value) override {
    if (node_->deleted || !owner_.Change()) return false;
    if (auto* v = Find(name))
      *v = value;
    else
      node_->values.emplace_back(name, value);
    return true;
  }
  std::optional<RegValue> GetValue(const std::string& name) override {
    if (node_->deleted) return std::nullopt;
    if (auto* v = Find(name)) return *v;
    return std::nullopt;
  }
  bool DeleteValue(const std::string& name) override {
    if (node_->deleted || !owner_.Change()) return false;
    const std::string wanted = Fold(name);
    for (auto it = node_->values.begin(); it != node_->values.end(); ++it) {
      if (Fold(it->first) == wanted) {
        node_->values.erase(it);
        return true;
      }
    }
    return false;
  }
  std::vector<std::string> ValueNames() override {
    std::vector<std::string> names;
    if (!node_->deleted)
      for (const auto& [name, value] : node_->values) names.push_back(name);
    return names;
  }
  std::vector<std::string> SubkeyNames() override {
    std::vector<std::string> names;
    if (!node_->deleted)
      for (const auto& [fold, child] : node_->children) names.push_back(child->name);
    return names;
  }

 private:
  RegValue* Find(const std::string& name) {
    const std::string wanted = Fold(name);
    for (auto& [n, v] : node_->values)
      if (Fold(n) == wanted) return &v;
    return nullptr;
  }

  SandboxPlatform& owner_;
  std::shared_ptr<RegNode> node_;
};

// ---- the .reg text ----

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsLeadByte(text[i]) && i + 1 < text.size()) {
      out += text[i];
      out += text[++i];
      continue;
    }
    if (text[i] == '\\' || text[i] == '"') out += '\\';
    out += text[i];
  }
  return out + "\"";
}

std::string HexList(const Bytes& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    if (i) out += ',';
    out += buf;
  }
  return out;
}

// Text types are stored as regedit stores them: UTF-16LE with the terminator.
Bytes TextToUtf16Bytes(const RegValue& value) {
  auto wide = sandbox_text::GbkToUtf16(value.Text());
  Bytes out;
  if (!wide) return value.data;
  for (char16_t c : *wide) {
    out.push_back(uint8_t(c & 0xFF));
    out.push_back(uint8_t(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::string ValueText(const RegValue& value) {
  char buf[32];
  if (value.type == reg_type::kSz && value.Text().find_first_of("\r\n", 0) == std::string::npos &&
      value.Text().find('\0') == std::string::npos)
    return Quoted(value.Text());
  if (value.type == reg_type::kDword && value.data.size() == 4) {
    std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(*value.AsDword()));
    return buf;
  }
  if (value.type == reg_type::kBinary) return "hex:" + HexList(value.data);
  std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(value.type));
  return buf + HexList(value.IsText() ? TextToUtf16Bytes(value) : value.data);
}

void WriteKey(const RegNode& node, const std::string& path, std::string& out) {
  out += "[" + path + "]\r\n";
  for (const auto& [name, value] : node.values)
    out += (name.empty() ? std::string("@") : Quoted(name)) + "=" + ValueText(value) + "\r\n";
  out += "\r\n";
  for (const auto& [fold, child] : node.children) WriteKey(*child, path + "\\" + child->name, out);
}

[[noreturn]] void Bad(size_t line, const std::string& what) {
  throw DataError("registry.reg line " + std::to_string(line) + ": " + what);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted text at pos (on the opening quote); pos ends after the closing quote.
std::string ParseQuoted(const std::string& s, size_t& pos, size_t line) {
  std::string out;
  for (++pos; pos < s.size(); ++pos) {
    if (IsLeadByte(s[pos]) && pos + 1 < s.size()) {
      out += s[pos];
      out += s[++pos];
    } else if (s[pos] == '\\' && pos + 1 < s.size()) {
      out += s[++pos];
    } else if (s[pos] == '"') {
      ++pos;
      return out;
    } else {
      out += s[pos];
    }
  }
  Bad(line, "unterminated text");
}

Bytes ParseHexList(const std::string& s, size_t line) {
  Bytes out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
    if (i >= s.size()) break;
    const int hi = HexDigit(s[i]);
    const int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
    if (hi < 0 || lo < 0) Bad(line, "bad hex byte");
    out.push_back(uint8_t(hi * 16 + lo));
    i += 2;
  }
  return out;
}

RegValue ParseData(const std::string& data, size_t line) {
  if (!data.empty() && data[0] == '"') {
    size_t pos = 0;
    return RegValue::String(ParseQuoted(data, pos, line));
  }
  if (data.rfind("dword:", 0) == 0) {
    const std::string digits = data.substr(6);
    if (digits.empty() || digits.size() > 8) Bad(line, "bad dword");
    uint32_t v = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) Bad(line, "bad dword");
      v = v * 16 + uint32_t(HexDigit(c));
    }
    return RegValue::Dword(v);
  }
  if (data.rfind("hex:", 0) == 0) return RegValue::Binary(ParseHexList(data.substr(4), line));
  if (data.rfind("hex(", 0) == 0) {
    const size_t close = data.find("):");
    if (close == std::string::npos || close == 4 || close > 12) Bad(line, "bad value type");
    uint32_t type = 0;
    for (size_t i = 4; i < close; ++i) {
      if (HexDigit(data[i]) < 0) Bad(line, "bad value type");
      type = type * 16 + uint32_t(HexDigit(data[i]));
    }
    RegValue value{type, ParseHexList(data.substr(close + 2), line)};
    if (value.IsText()) {
      if (value.data.size() % 2) Bad(line, "odd length of UTF-16 text");
      std::u16string wide;
      for (size_t i = 0; i < value.data.size(); i += 2)
        wide += char16_t(value.data[i] | value.data[i + 1] << 8);
      if (!wide.empty() && wide.back() == u'\0') wide.pop_back();
      auto gbk = sandbox_text::Utf16ToGbk(wide);
      if (!gbk) Bad(line, "text without a GBK form");
      value.data.assign(gbk->begin(), gbk->end());
    }
    return value;
  }
  Bad(line, "unknown value data");
}

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::shared_ptr<RegNode> Walk(std::shared_ptr<RegNode> node, const std::vector<std::string>& parts,
                              size_t count, bool create) {
  for (size_t i = 0; i < count; ++i) {
    auto& slot = node->children[Fold(parts[i])];
    if (!slot) {
      if (!create) {
        node->children.erase(Fold(parts[i]));
        return nullptr;
      }
      slot = std::make_shared<RegNode>();
      slot->name = parts[i];
    }
    node = slot;
  }
  return node;
}

}  // namespace

namespace sandbox_detail {

std::string WriteRegText(const std::map<RootKey, std::shared_ptr<RegNode>>& roots) {
  std::string out = "Windows Registry Editor Version 5.00\r\n\r\n";
  for (RootKey root : kRoots) {
    auto it = roots.find(root);
    if (it == roots.end()) continue;
    const RegNode& node = *it->second;
    if (!node.values.empty()) {
      WriteKey(node, RootKeyName(root), out);
    } else {
      for (const auto& [fold, child] : node.children)
        WriteKey(*child, std::string(RootKeyName(root)) + "\\" + child->name, out);
    }
  }
  return out;
}

void ReadRegText(const std::string& text, std::map<RootKey, std::shared_ptr<RegNode>>& roots) {
  std::vector<std::string> lines;
  {
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
      if (IsLeadByte(text[i]) && i + 1 < text.size()) {
        current += text[i];
        current += text[++i];
      } else if (text[i] == '\n') {
        lines.push_back(current);
        current.clear();
      } else if (text[i] != '\r') {
        current += text[i];
      }
    }
    lines.push_back(current);
  }

  std::shared_ptr<RegNode> key;
  bool sawHeader = false;
  for (size_t n = 0; n < lines.size(); ++n) {
    const size_t lineNo = n + 1;
    std::string line = Trim(lines[n]);
    if (line.empty() || line[0] == ';') continue;
    if (!sawHeader) {
      if (line != "Windows Registry Editor Version 5.00") Bad(lineNo, "not a registry file");
      sawHeader = true;
      continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']') Bad(lineNo, "bad key line");
      std::string path = line.substr(1, line.size() - 2);
      const bool remove = !path.empty() && path[0] == '-';
      if (remove) path.erase(0, 1);
      auto parts = KeyParts(path);
      if (parts.empty()) Bad(lineNo, "empty key");
      const std::optional<RootKey> root = RootKeyFromName(parts[0]);
      if (!root) Bad(lineNo, "unknown root key " + parts[0]);
      parts.erase(parts.begin());
      auto& top = roots[*root];
      if (!top) top = std::make_shared<RegNode>();
      if (remove) {
        key = nullptr;
        if (parts.empty()) continue;
        auto parent = Walk(top, parts, parts.size() - 1, false);
        if (parent) parent->children.erase(Fold(parts.back()));
        continue;
      }
      key = Walk(top, parts, parts.size(), true);
      continue;
    }
    if (!key) Bad(lineNo, "value outside a key");
    // Long hex data goes on over lines ending in a backslash.
    while (line.back() == '\\' && line.find("=hex") != std::string::npos && n + 1 < lines.size()) {
      line.pop_back();
      line += Trim(lines[++n]);
    }
    std::string name;
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      name = ParseQuoted(line, pos, lineNo);
    } else {
      Bad(lineNo, "bad value line");
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') Bad(lineNo, "missing =");
    const std::string data = Trim(line.substr(pos + 1));
    const std::string wanted = Fold(name);
    auto& values = key->values;
    auto it = values.begin();
    while (it != values.end() && Fold(it->first) != wanted) ++it;
    if (data == "-") {
      if (it != values.end()) values.erase(it);
      continue;
    }
    RegValue value = ParseData(data, lineNo);
    if (it != values.end())
      it->second = std::move(value);
    else
      values.emplace_back(name, std::move(value));
  }
  if (!sawHeader) Bad(1, "not a registry file");
}

}  // namespace sandbox_detail

std::unique_ptr<RegKey> SandboxPlatform::OpenKey(RootKey root, const std::string& subkey,
                                                 bool create) {
  auto& top = registry_[root];
  if (!top) top = std::make_shared<RegNode>();
  auto parts = KeyParts(subkey);
  if (create && !Change()) return nullptr;
  auto node = Walk(top, parts, parts.size(), create);
  if (!node) return Fail(os_error::kFileNotFound), nullptr;
  return std::make_unique<SandboxKey>(*this, node);
}

bool SandboxPlatform::DeleteKeyTree(RootKey root, const std::string& subkey) {
  auto parts = KeyParts(subkey);
  if (parts.empty() || !Change()) return Fail(os_error::kAccessDenied);
  auto& top = registry_[root];
  if (!top) top = std::make_shared<RegNode>();
  auto parent = Walk(top, parts, parts.size() - 1, false);
  if (!parent) return Fail(os_error::kFileNotFound);
  auto it = parent->children.find(Fold(parts.back()));
  if (it == parent->children.end()) return Fail(os_error::kFileNotFound);
  MarkDeleted(*it->second);
  parent->children.erase(it);
  return true;
}

std::string SandboxPlatform::RegistryText() const { return WriteRegText(registry_); }

}  // namespace setupkit
