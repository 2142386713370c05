#include "package/version_resource.h"

#include <algorithm>
#include <cstdio>

#include "common/errors.h"

namespace setupkit {
namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructVersion = 0x00010000;
constexpr uint32_t kFixedSize = 52;
constexpr uint32_t kFileFlagsMask = 0x3F;
constexpr uint32_t kOsNtWindows32 = 0x00040004;
constexpr uint32_t kFileTypeApp = 1;
constexpr uint16_t kBinaryValue = 0;
constexpr uint16_t kTextValue = 1;

void Align4(Bytes& out) {
  while (out.size() % 4) out.push_back(0);
}

void PutText(Bytes& out, std::u16string_view text) {
  for (char16_t c : text) {
    out.push_back(uint8_t(c));
    out.push_back(uint8_t(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

// One node of the block: wLength, wValueLength, wType, the key, the value and the children, each
// on a 32-bit boundary. valueLength counts bytes for binary values and characters for texts.
Bytes Node(std::u16string_view key, std::span<const uint8_t> value, uint16_t valueLength,
           uint16_t type, const std::vector<Bytes>& children) {
  Bytes out(6, 0);
  PutText(out, key);
  Align4(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const Bytes& child : children) {
    Align4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  if (out.size() > 0xFFFF) throw std::invalid_argument("a version block is limited to 64 KiB");
  StoreLE16(&out[0], uint16_t(out.size()));
  StoreLE16(&out[2], valueLength);
  StoreLE16(&out[4], type);
  return out;
}

uint32_t High(const NumericVersion& v) { return uint32_t(v[0]) << 16 | v[1]; }
uint32_t Low(const NumericVersion& v) { return uint32_t(v[2]) << 16 | v[3]; }

std::u16string TableKey(uint16_t language, uint16_t codePage) {
  char text[9];
  std::snprintf(text, sizeof text, "%04x%04x", language, codePage);
  return std::u16string(text, text + 8);
}

DataError Damaged(const std::string& what) { return DamagedImage("version block: " + what); }

// A node read from data: its key, value bytes and the span its children take.
struct ReadNode {
  std::u16string Key;
  uint16_t ValueLength = 0;
  uint16_t Type = 0;
  std::span<const uint8_t> Value;
  std::span<const uint8_t> Children;
  size_t Length = 0;  // of the whole node
};

ReadNode Read(std::span<const uint8_t> data) {
  if (data.size() < 6) throw Damaged("a node is cut short");
  ReadNode node;
  node.Length = LoadLE16(&data[0]);
  node.ValueLength = LoadLE16(&data[2]);
  node.Type = LoadLE16(&data[4]);
  if (node.Length < 6 || node.Length > data.size()) throw Damaged("a node's length is wrong");
  data = data.first(node.Length);
  size_t at = 6;
  for (;; at += 2) {
    if (at + 2 > data.size()) throw Damaged("a key has no end");
    const char16_t c = LoadLE16(&data[at]);
    if (c == 0) break;
    node.Key.push_back(c);
  }
  at = (at + 2 + 3) / 4 * 4;
  const size_t valueBytes =
      node.Type == kTextValue ? size_t(node.ValueLength) * 2 : node.ValueLength;
  if (at > data.size() || valueBytes > data.size() - at) throw Damaged("a value passes its node");
  node.Value = data.subspan(at, valueBytes);
  at = std::min(data.size(), (at + valueBytes + 3) / 4 * 4);
  node.Children = data.subspan(at);
  return node;
}

// Each child of a node in turn.
template <typename Visit>
void EachChild(std::span<const uint8_t> children, Visit visit) {
  while (!children.empty()) {
    const ReadNode child = Read(children);
    visit(child);
    const size_t next = std::min(children.size(), (child.Length + 3) / 4 * 4);
    children = children.subspan(next);
  }
}

std::u16string TextOf(std::span<const uint8_t> value) {
  std::u16string text;
  for (size_t i = 0; i + 1 < value.size(); i += 2) text.push_back(LoadLE16(&value[i]));
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}

}  // namespace

std::u16string VersionResource::String(std::u16string_view name) const {
  for (const auto& [key, text] : Strings)
    if (key == name) return text;
  return {};
}

NumericVersion ParseNumericVersion(std::string_view text, bool* cut) {
  NumericVersion version{};
  if (cut) *cut = false;
  size_t at = 0;
  while (at < text.size() && !(text[at] >= '0' && text[at] <= '9')) ++at;
  for (size_t part = 0; part < version.size() && at < text.size(); ++part) {
    uint32_t value = 0;
    size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
      value = value * 10 + uint32_t(text[at] - '0');
      if (value > 0xFFFF) {
        if (cut) *cut = true;
        return version;
      }
    }
    if (digits == 0) break;
    version[part] = uint16_t(value);
    if (at + 1 >= text.size() || text[at] != '.' || !(text[at + 1] >= '0' && text[at + 1] <= '9'))
      break;
    ++at;
  }
  return version;
}

std::string NumericVersionText(const NumericVersion& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

Bytes BuildVersionResource(const VersionResource& resource) {
  Bytes fixed(kFixedSize, 0);
  const uint32_t words[] = {kFixedSignature,
                            kFixedStructVersion,
                            High(resource.FileVersion),
                            Low(resource.FileVersion),
                            High(resource.ProductVersion),
                            Low(resource.ProductVersion),
                            kFileFlagsMask,
                            0,
                            kOsNtWindows32,
                            kFileTypeApp,
                            0,
                            0,
                            0};
  for (size_t i = 0; i < std::size(words); ++i) StoreLE32(&fixed[4 * i], words[i]);

  std::vector<Bytes> strings;
  for (const auto& [key, text] : resource.Strings) {
    if (text.empty()) continue;
    Bytes value;
    PutText(value, text);
    strings.push_back(Node(key, value, uint16_t(text.size() + 1), kTextValue, {}));
  }
  const Bytes table =
      Node(TableKey(resource.Language, resource.CodePage), {}, 0, kTextValue, strings);
  const Bytes stringInfo = Node(u"StringFileInfo", {}, 0, kTextValue, {table});
  uint8_t translation[4];
  StoreLE16(translation, resource.Language);
  StoreLE16(translation + 2, resource.CodePage);
  const Bytes var = Node(u"Translation", translation, 4, kBinaryValue, {});
  const Bytes varInfo = Node(u"VarFileInfo", {}, 0, kTextValue, {var});
  return Node(u"VS_VERSION_INFO", fixed, kFixedSize, kBinaryValue, {stringInfo, varInfo});
}

VersionResource ParseVersionResource(std::span<const uint8_t> data) {
  const ReadNode root = Read(data);
  if (root.Key != u"VS_VERSION_INFO") throw Damaged("the root is not VS_VERSION_INFO");
  if (root.Value.size() < kFixedSize || LoadLE32(root.Value.data()) != kFixedSignature)
    throw Damaged("no fixed part");
  VersionResource resource;
  const uint8_t* fixed = root.Value.data();
  const uint32_t words[] = {LoadLE32(fixed + 8), LoadLE32(fixed + 12), LoadLE32(fixed + 16),
                            LoadLE32(fixed + 20)};
  resource.FileVersion = {uint16_t(words[0] >> 16), uint16_t(words[0]), uint16_t(words[1] >> 16),
                          uint16_t(words[1])};
  resource.ProductVersion = {uint16_t(words[2] >> 16), uint16_t(words[2]), uint16_t(words[3] >> 16),
                             uint16_t(words[3])};
  bool tableRead = false;
  EachChild(root.Children, [&](const ReadNode& info) {
    if (info.Key != u"StringFileInfo" || tableRead) return;
    EachChild(info.Children, [&](const ReadNode& table) {
      if (tableRead) return;
      tableRead = true;
      uint32_t key = 0;
      for (char16_t c : table.Key) {
        const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                          : c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                   : -1;
        if (digit < 0 || table.Key.size() != 8) throw Damaged("a string table's key is not hex");
        key = key << 4 | uint32_t(digit);
      }
      resource.Language = uint16_t(key >> 16);
      resource.CodePage = uint16_t(key);
      EachChild(table.Children, [&](const ReadNode& string) {
        resource.Strings.emplace_back(string.Key, TextOf(string.Value));
      });
    });
  });
  return resource;
}

}  // namespace setupkit
