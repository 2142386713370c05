#include "package/pe_resources.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "package/byte_source.h"
#include "package/pe_signature.h"

namespace setupkit {
namespace {

constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kSymbolSize = 18;
constexpr uint32_t kSectionInitializedReadable = 0x40000040;
constexpr uint32_t kNamedEntry = 0x80000000;
// Far more than any real image has; a bound on crafted trees that share subdirectories.
constexpr uint32_t kMaxResourceEntries = 65536;
constexpr size_t kCopyChunk = 1 << 20;

DataError Damaged(const std::string& what) { return DamagedImage(what); }

uint64_t AlignUp(uint64_t value, uint32_t alignment) {
  return alignment ? (value + alignment - 1) / alignment * alignment : value;
}

struct Section {
  uint64_t HeaderOffset = 0;
  uint8_t Name[8] = {};
  uint32_t VirtualSize = 0, VirtualAddress = 0, SizeOfRawData = 0, PointerToRawData = 0;

  uint64_t VirtualEnd() const {
    return uint64_t(VirtualAddress) + (VirtualSize ? VirtualSize : SizeOfRawData);
  }
  uint64_t RawEnd() const { return uint64_t(PointerToRawData) + SizeOfRawData; }
};

struct PeLayout {
  uint64_t CoffOffset = 0;      // after "PE\0\0"
  uint64_t OptionalOffset = 0;  // optional header
  uint32_t SectionAlignment = 0, FileAlignment = 0, SizeOfHeaders = 0;
  uint64_t DataDirectoryOffset = 0;
  uint32_t DataDirectoryCount = 0;
  uint64_t SectionTableOffset = 0;
  std::vector<Section> Sections;
  uint32_t SymbolTable = 0, SymbolCount = 0;
  uint64_t SectionsEnd = 0;  // end of the last section's raw data (or of the headers)
  uint32_t ResourceRva = 0, ResourceSize = 0;

  uint64_t ChecksumOffset() const { return OptionalOffset + 64; }

  // The section holding size bytes of raw data at rva.
  const Section* SectionOf(uint32_t rva, uint64_t size) const {
    for (const Section& s : Sections)
      if (rva >= s.VirtualAddress && rva - s.VirtualAddress <= s.SizeOfRawData &&
          size <= s.SizeOfRawData - (rva - s.VirtualAddress))
        return &s;
    return nullptr;
  }
};

// Nothing when the file does not begin like a PE image at all.
std::optional<PeLayout> ParseLayout(ByteSource& file) {
  uint64_t size = file.Size();
  if (size < 64) return std::nullopt;
  Bytes dos = file.ReadExact(0, 64, "DOS header");
  if (dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
  uint32_t peOffset = LoadLE32(&dos[0x3C]);
  if (uint64_t(peOffset) + 24 > size) return std::nullopt;
  Bytes coff = file.ReadExact(peOffset, 24, "PE header");
  if (std::memcmp(coff.data(), "PE\0\0", 4) != 0) return std::nullopt;

  PeLayout pe;
  pe.CoffOffset = peOffset + 4;
  uint16_t sectionCount = LoadLE16(&coff[6]);
  pe.SymbolTable = LoadLE32(&coff[12]);
  pe.SymbolCount = LoadLE32(&coff[16]);
  uint16_t optionalSize = LoadLE16(&coff[20]);
  pe.OptionalOffset = uint64_t(peOffset) + 24;
  if (optionalSize < 2) throw Damaged("no optional header");
  Bytes opt = file.ReadExact(pe.OptionalOffset, optionalSize, "optional header");
  uint16_t magic = LoadLE16(opt.data());
  uint32_t directories;
  if (magic == 0x10B)
    directories = 96;
  else if (magic == 0x20B)
    directories = 112;
  else
    throw Damaged("unknown optional header magic " + std::to_string(magic));
  if (optionalSize < directories) throw Damaged("optional header too short");
  pe.SectionAlignment = LoadLE32(&opt[32]);
  pe.FileAlignment = LoadLE32(&opt[36]);
  pe.SizeOfHeaders = LoadLE32(&opt[60]);
  pe.DataDirectoryOffset = pe.OptionalOffset + directories;
  pe.DataDirectoryCount =
      std::min<uint32_t>(LoadLE32(&opt[directories - 4]), (optionalSize - directories) / 8);
  if (pe.DataDirectoryCount > kResourceDirectory) {
    pe.ResourceRva = LoadLE32(&opt[directories + 8 * kResourceDirectory]);
    pe.ResourceSize = LoadLE32(&opt[directories + 8 * kResourceDirectory + 4]);
  }

  if (pe.SizeOfHeaders > size) throw Damaged("the headers lie past the end of the file");
  pe.SectionTableOffset = pe.OptionalOffset + optionalSize;
  Bytes table = file.ReadExact(pe.SectionTableOffset, uint64_t(sectionCount) * kSectionHeaderSize,
                               "section table");
  pe.SectionsEnd = pe.SizeOfHeaders;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint8_t* h = &table[size_t(i) * kSectionHeaderSize];
    Section s;
    s.HeaderOffset = pe.SectionTableOffset + uint64_t(i) * kSectionHeaderSize;
    std::memcpy(s.Name, h, 8);
    s.VirtualSize = LoadLE32(h + 8);
    s.VirtualAddress = LoadLE32(h + 12);
    s.SizeOfRawData = LoadLE32(h + 16);
    s.PointerToRawData = LoadLE32(h + 20);
    if (s.SizeOfRawData) {
      if (s.RawEnd() > size) throw Damaged("a section lies past the end of the file");
      pe.SectionsEnd = std::max(pe.SectionsEnd, s.RawEnd());
    }
    pe.Sections.push_back(s);
  }
  uint64_t tableEnd = pe.SectionTableOffset + uint64_t(sectionCount) * kSectionHeaderSize;
  for (const Section& s : pe.Sections)
    if (s.SizeOfRawData && s.PointerToRawData < tableEnd)
      throw Damaged("a section overlaps the headers");
  return pe;
}

// A type, name or language key as the tree stores it.
struct Key {
  bool IsName = false;
  uint16_t Id = 0;
  std::u16string Name;
};

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool Matches(const Key& key, const PeResourceId& id) {
  if (id.Name.empty()) return !key.IsName && key.Id == id.Id;
  if (!key.IsName || key.Name.size() != id.Name.size()) return false;
  for (size_t i = 0; i < id.Name.size(); ++i)
    if (Upper(key.Name[i]) != Upper(char16_t(uint8_t(id.Name[i])))) return false;
  return true;
}

Key KeyOf(const PeResourceId& id) {
  Key key;
  key.IsName = !id.Name.empty();
  key.Id = id.Id;
  for (char c : id.Name) key.Name.push_back(char16_t(uint8_t(c)));
  return key;
}

// The loader searches names and then ids with a binary search: names in order of their
// upper-cased code units, ids ascending.
bool KeyLess(const Key& a, const Key& b) {
  if (a.IsName != b.IsName) return a.IsName;
  if (!a.IsName) return a.Id < b.Id;
  return std::lexicographical_compare(a.Name.begin(), a.Name.end(), b.Name.begin(), b.Name.end(),
                                      [](char16_t x, char16_t y) { return Upper(x) < Upper(y); });
}

struct DirectoryEntry {
  Key key;
  bool IsDirectory = false;
  uint32_t Offset = 0;  // from the root of the tree
};

struct LeafLocation {
  uint64_t Offset = 0;
  uint32_t Size = 0;
  uint32_t CodePage = 0;
};

// Reads the resource tree of an image, checking every offset against the section holding it.
class TreeReader {
 public:
  TreeReader(ByteSource& file, const PeLayout& pe) : file_(file), pe_(pe) {
    const Section* s = pe.SectionOf(pe.ResourceRva, 16);
    if (!s) throw Damaged("the resource directory lies outside the sections");
    root_ = s->PointerToRawData + uint64_t(pe.ResourceRva - s->VirtualAddress);
    limit_ = s->RawEnd() - root_;
  }

  std::vector<DirectoryEntry> Directory(uint32_t offset) {
    Bytes header = Read(offset, 16);
    uint32_t count = uint32_t(LoadLE16(&header[12])) + LoadLE16(&header[14]);
    entriesRead_ += count;
    if (entriesRead_ > kMaxResourceEntries) throw Damaged("too many resource entries");
    Bytes raw = Read(uint64_t(offset) + 16, uint64_t(count) * 8);
    std::vector<DirectoryEntry> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t name = LoadLE32(&raw[i * 8]);
      uint32_t data = LoadLE32(&raw[i * 8 + 4]);
      DirectoryEntry& e = entries[i];
      if (name & kNamedEntry) {
        e.key.IsName = true;
        uint64_t at = name & ~kNamedEntry;
        Bytes length = Read(at, 2);
        Bytes chars = Read(at + 2, uint64_t(LoadLE16(length.data())) * 2);
        for (size_t c = 0; c < chars.size(); c += 2) e.key.Name.push_back(LoadLE16(&chars[c]));
      } else {
        e.key.Id = uint16_t(name);
      }
      e.IsDirectory = (data & kNamedEntry) != 0;
      e.Offset = data & ~kNamedEntry;
    }
    return entries;
  }

  LeafLocation Leaf(uint32_t offset) {
    Bytes entry = Read(offset, 16);
    uint32_t rva = LoadLE32(&entry[0]);
    LeafLocation leaf;
    leaf.Size = LoadLE32(&entry[4]);
    leaf.CodePage = LoadLE32(&entry[8]);
    const Section* s = pe_.SectionOf(rva, leaf.Size);
    if (!s) throw Damaged("resource data lies outside the sections");
    leaf.Offset = s->PointerToRawData + uint64_t(rva - s->VirtualAddress);
    return leaf;
  }

 private:
  Bytes Read(uint64_t offset, uint64_t count) {
    if (offset > limit_ || count > limit_ - offset)
      throw Damaged("the resource tree points outside its section");
    return file_.ReadExact(root_ + offset, count, "resource tree");
  }

  ByteSource& file_;
  const PeLayout& pe_;
  uint64_t root_ = 0;
  uint64_t limit_ = 0;
  uint32_t entriesRead_ = 0;
};

// One level of the tree: types, then names, then languages (the leaves).
struct Node {
  Key key;
  std::vector<Node> Children;
  uint32_t CodePage = 0;
  Bytes Data;
  int NewData = -1;  // the index of the update whose data this leaf holds; -1: Data
};

std::vector<Node> ReadLevel(TreeReader& reader, ByteSource& file, uint32_t offset, int depth,
                            uint64_t& dataRead) {
  std::vector<Node> nodes;
  for (const DirectoryEntry& e : reader.Directory(offset)) {
    Node node;
    node.key = e.key;
    if (e.IsDirectory != (depth < 2)) throw Damaged("the resource tree is not three levels deep");
    if (depth < 2) {
      node.Children = ReadLevel(reader, file, e.Offset, depth + 1, dataRead);
    } else {
      LeafLocation leaf = reader.Leaf(e.Offset);
      dataRead += leaf.Size;
      if (dataRead > file.Size()) throw Damaged("resources share their data");
      node.CodePage = leaf.CodePage;
      node.Data = file.ReadExact(leaf.Offset, leaf.Size, "resource data");
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

void SortTree(std::vector<Node>& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const Node& a, const Node& b) { return KeyLess(a.key, b.key); });
  for (Node& n : nodes) SortTree(n.Children);
}

// The tree as section bytes up to the new data, which follows them, each update's data at its
// offset, 8-aligned; End is where the last one ends.
struct BuiltTree {
  Bytes Prefix;
  std::vector<uint64_t> NewDataOffsets;
  uint64_t End = 0;
};

BuiltTree BuildTree(const std::vector<Node>& types, uint32_t sectionRva,
                    const std::vector<uint64_t>& newDataSizes) {
  // The directory tables level by level (root, types, names), then the data entries, the names
  // and the data.
  std::vector<const std::vector<Node>*> levelTables = {&types};
  for (const Node& type : types) levelTables.push_back(&type.Children);
  for (const Node& type : types)
    for (const Node& name : type.Children) levelTables.push_back(&name.Children);
  std::vector<uint32_t> tableOffsets;
  uint64_t at = 0;
  for (const auto* table : levelTables) {
    tableOffsets.push_back(uint32_t(at));
    at += 16 + 8 * table->size();
  }
  std::vector<const Node*> leaves;
  for (const Node& type : types)
    for (const Node& name : type.Children)
      for (const Node& lang : name.Children) leaves.push_back(&lang);
  uint64_t entriesAt = at;
  at += 16 * leaves.size();
  uint64_t namesAt = at;
  for (const auto* table : levelTables)
    for (const Node& n : *table)
      if (n.key.IsName) at += 2 + 2 * n.key.Name.size();
  at = AlignUp(at, 8);
  std::vector<uint64_t> dataAt;
  for (const Node* leaf : leaves) {
    if (leaf->NewData >= 0) {
      dataAt.push_back(0);
      continue;
    }
    dataAt.push_back(at);
    at = AlignUp(at + leaf->Data.size(), 8);
  }
  const uint64_t newDataAt = at;
  std::vector<uint64_t> newDataOffsets;
  for (uint64_t size : newDataSizes) {
    newDataOffsets.push_back(at);
    at = AlignUp(at + size, 8);
    if (at + 8 > UINT32_MAX - uint64_t(sectionRva))
      throw DataError("the resource is too large for an executable image");
  }
  const uint64_t end = newDataSizes.empty() ? at : newDataOffsets.back() + newDataSizes.back();

  Bytes out(size_t(newDataAt), 0);
  uint64_t nameCursor = namesAt;
  size_t leafIndex = 0;
  // Child tables are numbered as levelTables lists them.
  size_t nextTypeTable = 1, nextNameTable = 1 + types.size();
  auto writeTable = [&](const std::vector<Node>& table, uint32_t offset, int depth) {
    uint8_t* p = &out[offset];
    uint16_t named = uint16_t(
        std::count_if(table.begin(), table.end(), [](const Node& n) { return n.key.IsName; }));
    StoreLE16(p + 12, named);
    StoreLE16(p + 14, uint16_t(table.size() - named));
    p += 16;
    for (const Node& n : table) {
      if (n.key.IsName) {
        StoreLE32(p, kNamedEntry | uint32_t(nameCursor));
        StoreLE16(&out[nameCursor], uint16_t(n.key.Name.size()));
        for (size_t c = 0; c < n.key.Name.size(); ++c)
          StoreLE16(&out[nameCursor + 2 + 2 * c], n.key.Name[c]);
        nameCursor += 2 + 2 * n.key.Name.size();
      } else {
        StoreLE32(p, n.key.Id);
      }
      uint32_t target;
      if (depth == 0)
        target = kNamedEntry | tableOffsets[nextTypeTable++];
      else if (depth == 1)
        target = kNamedEntry | tableOffsets[nextNameTable++];
      else
        target = uint32_t(entriesAt + 16 * leafIndex++);
      StoreLE32(p + 4, target);
      p += 8;
    }
  };
  writeTable(types, tableOffsets[0], 0);
  for (size_t t = 0; t < types.size(); ++t) writeTable(types[t].Children, tableOffsets[1 + t], 1);
  size_t nameTable = 1 + types.size();
  for (const Node& type : types)
    for (const Node& name : type.Children) writeTable(name.Children, tableOffsets[nameTable++], 2);

  for (size_t i = 0; i < leaves.size(); ++i) {
    uint8_t* e = &out[entriesAt + 16 * i];
    const Node& leaf = *leaves[i];
    const bool isNew = leaf.NewData >= 0;
    uint64_t offset = isNew ? newDataOffsets[size_t(leaf.NewData)] : dataAt[i];
    StoreLE32(e, uint32_t(sectionRva + offset));
    StoreLE32(e + 4, uint32_t(isNew ? newDataSizes[size_t(leaf.NewData)] : leaf.Data.size()));
    StoreLE32(e + 8, leaf.CodePage);
    if (!isNew) std::copy(leaf.Data.begin(), leaf.Data.end(), out.begin() + dataAt[i]);
  }
  return {std::move(out), std::move(newDataOffsets), end};
}

// Writes bytes while summing them for the image checksum.
class ChecksumWriter {
 public:
  explicit ChecksumWriter(std::ostream* out) : out_(out) {}

  void Write(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) sum_ += (position_++ & 1) ? uint64_t(b) << 8 : b;
    if (out_) {
      out_->write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      if (!*out_) throw std::runtime_error("cannot write the executable image");
    }
  }
  void Zeros(uint64_t count) {
    static const uint8_t zeros[4096] = {};
    while (count) {
      size_t n = size_t(std::min<uint64_t>(count, sizeof zeros));
      Write({zeros, n});
      count -= n;
    }
  }
  uint64_t Position() const { return position_; }
  uint32_t Checksum() const {
    uint64_t sum = sum_;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum + position_);
  }

 private:
  std::ostream* out_;
  uint64_t sum_ = 0;
  uint64_t position_ = 0;
};

void CopyThrough(ByteSource& source, uint64_t offset, uint64_t count, ChecksumWriter& out) {
  Bytes buffer(size_t(std::min<uint64_t>(count, kCopyChunk)));
  while (count) {
    size_t n = size_t(std::min<uint64_t>(count, buffer.size()));
    std::span<uint8_t> chunk(buffer.data(), n);
    if (source.ReadAt(offset, chunk) != n) throw DataError("the resource data could not be read");
    out.Write(chunk);
    offset += n;
    count -= n;
  }
}

}  // namespace

std::optional<PeResourceLocation> FindPeResource(ByteSource& file, const PeResourceId& type,
                                                 const PeResourceId& name) {
  std::optional<PeLayout> pe = ParseLayout(file);
  if (!pe || pe->ResourceRva == 0) return std::nullopt;
  TreeReader reader(file, *pe);
  uint32_t offset = 0;
  for (const PeResourceId* id : {&type, &name}) {
    std::vector<DirectoryEntry> entries = reader.Directory(offset);
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const DirectoryEntry& e) { return Matches(e.key, *id); });
    if (it == entries.end()) return std::nullopt;
    if (!it->IsDirectory) throw Damaged("the resource tree is not three levels deep");
    offset = it->Offset;
  }
  std::vector<DirectoryEntry> languages = reader.Directory(offset);
  if (languages.empty()) return std::nullopt;
  if (languages[0].IsDirectory) throw Damaged("the resource tree is not three levels deep");
  LeafLocation leaf = reader.Leaf(languages[0].Offset);
  return PeResourceLocation{leaf.Offset, leaf.Size};
}

void WritePeWithResource(std::span<const uint8_t> image, const PeResourceId& type,
                         const PeResourceId& name, ByteSource& data, std::ostream& out) {
  const PeResourceUpdate update{type, name, 0, &data};
  WritePeWithResources(image, {&update, 1}, out);
}

Bytes WithPeResource(std::span<const uint8_t> image, const PeResourceId& type,
                     const PeResourceId& name, uint16_t language, std::span<const uint8_t> data) {
  MemorySource source(MemorySource::kBorrow, data);
  const PeResourceUpdate update{type, name, language, &source};
  std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
  WritePeWithResources(image, {&update, 1}, out);
  const std::string text = out.str();
  return Bytes(text.begin(), text.end());
}

void WritePeWithResources(std::span<const uint8_t> image, std::span<const PeResourceUpdate> updates,
                          std::ostream& out) {
  MemorySource file(MemorySource::kBorrow, image);
  std::optional<PeLayout> found = ParseLayout(file);
  if (!found) throw DataError("not a Windows executable image (no MZ and PE headers)");
  const PeLayout& pe = *found;
  if (pe.DataDirectoryCount <= kResourceDirectory)
    throw DataError("the executable image has no resource directory entry");

  // A signature says nothing about the changed image: its table is left behind and the image is
  // written unsigned, to be signed again.
  if (std::optional<PeCertificateTable> table = FindCertificateTable(file)) {
    uint64_t end = table->Offset;
    while (end > pe.SectionsEnd && image[end - 1] == 0) --end;
    if (end < pe.SectionsEnd) end = pe.SectionsEnd;
    image = image.first(size_t(end));
  }

  // Anything after the sections must be the COFF symbol table with its string table, which is
  // moved behind the new section; other trailing data would be cut off from its owner.
  uint64_t keptFrom = image.size();
  if (image.size() > pe.SectionsEnd) {
    bool symbolsOnly = false;
    uint64_t strings = uint64_t(pe.SymbolTable) + uint64_t(pe.SymbolCount) * kSymbolSize;
    if (pe.SymbolTable >= pe.SectionsEnd && strings + 4 <= image.size()) {
      uint64_t end = strings + LoadLE32(&image[strings]);
      symbolsOnly = end == image.size() &&
                    std::all_of(image.begin() + pe.SectionsEnd, image.begin() + pe.SymbolTable,
                                [](uint8_t b) { return b == 0; });
    }
    if (!symbolsOnly)
      throw DataError("the executable image has data after its last section (an overlay)");
    keptFrom = pe.SymbolTable;
  }

  std::vector<Node> types;
  if (pe.ResourceRva) {
    TreeReader reader(file, pe);
    uint64_t dataRead = 0;
    types = ReadLevel(reader, file, 0, 0, dataRead);
  }
  std::vector<uint64_t> newDataSizes;
  for (size_t i = 0; i < updates.size(); ++i) {
    const PeResourceUpdate& update = updates[i];
    auto typeIt = std::find_if(types.begin(), types.end(),
                               [&](const Node& n) { return Matches(n.key, update.Type); });
    if (typeIt == types.end()) {
      types.push_back(Node{KeyOf(update.Type), {}, 0, {}, -1});
      typeIt = types.end() - 1;
    }
    std::vector<Node>& names = typeIt->Children;
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const Node& n) { return Matches(n.key, update.Name); }),
                names.end());
    Node language;
    language.key.Id = update.Language;
    language.NewData = int(i);
    names.push_back(Node{KeyOf(update.Name), {language}, 0, {}, -1});
    newDataSizes.push_back(update.Data->Size());
  }
  SortTree(types);

  // A last ".rsrc" section holding the old tree is rebuilt in place; otherwise a section is added.
  const Section* last = nullptr;
  for (const Section& s : pe.Sections)
    if (!last || s.VirtualAddress > last->VirtualAddress) last = &s;
  bool replace = last && std::memcmp(last->Name, ".rsrc\0\0", 8) == 0 &&
                 pe.ResourceRva >= last->VirtualAddress && pe.ResourceRva < last->VirtualEnd() &&
                 last->RawEnd() == pe.SectionsEnd && last->SizeOfRawData > 0;
  uint64_t headerSlot, sectionRva, rawOffset;
  uint32_t sectionCount = uint32_t(pe.Sections.size());
  uint32_t replacedRaw = 0;
  if (replace) {
    headerSlot = last->HeaderOffset;
    sectionRva = last->VirtualAddress;
    rawOffset = last->PointerToRawData;
    replacedRaw = last->SizeOfRawData;
  } else {
    headerSlot = pe.SectionTableOffset + uint64_t(sectionCount) * kSectionHeaderSize;
    uint64_t firstRaw = pe.SizeOfHeaders;
    for (const Section& s : pe.Sections)
      if (s.SizeOfRawData) firstRaw = std::min<uint64_t>(firstRaw, s.PointerToRawData);
    bool room =
        headerSlot + kSectionHeaderSize <= firstRaw &&
        std::all_of(image.begin() + headerSlot, image.begin() + headerSlot + kSectionHeaderSize,
                    [](uint8_t b) { return b == 0; });
    if (!room || sectionCount >= 0xFFFF)
      throw DataError("the executable image has no room for another section header");
    ++sectionCount;
    uint64_t virtualEnd = pe.SizeOfHeaders;
    for (const Section& s : pe.Sections) virtualEnd = std::max(virtualEnd, s.VirtualEnd());
    sectionRva = AlignUp(virtualEnd, pe.SectionAlignment);
    rawOffset = AlignUp(pe.SectionsEnd, pe.FileAlignment);
  }
  if (sectionRva > UINT32_MAX) throw DataError("the executable image is too large");

  BuiltTree tree = BuildTree(types, uint32_t(sectionRva), newDataSizes);
  // Zeros after the last data: some dumpers stop listing a tree at data that reaches the end of
  // its section.
  uint64_t sectionSize = tree.End + 8;
  uint64_t rawSize = AlignUp(sectionSize, pe.FileAlignment);
  uint64_t symbolsSize = image.size() - keptFrom;
  uint64_t imageSize = AlignUp(sectionRva + sectionSize, pe.SectionAlignment);
  if (rawOffset + rawSize + symbolsSize > UINT32_MAX || imageSize > UINT32_MAX)
    throw DataError("the resource is too large for an executable image");

  Bytes head(image.begin(), image.begin() + std::min<uint64_t>(rawOffset, pe.SectionsEnd));
  StoreLE16(&head[pe.CoffOffset + 2], uint16_t(sectionCount));
  if (symbolsSize) StoreLE32(&head[pe.CoffOffset + 8], uint32_t(rawOffset + rawSize));
  uint8_t* opt = &head[pe.OptionalOffset];
  uint64_t initialized = uint64_t(LoadLE32(opt + 8)) - std::min(LoadLE32(opt + 8), replacedRaw);
  StoreLE32(opt + 8, uint32_t(std::min<uint64_t>(initialized + rawSize, UINT32_MAX)));
  StoreLE32(opt + 56, uint32_t(imageSize));
  StoreLE32(&head[pe.ChecksumOffset()], 0);
  StoreLE32(&head[pe.DataDirectoryOffset + 8 * kResourceDirectory], uint32_t(sectionRva));
  StoreLE32(&head[pe.DataDirectoryOffset + 8 * kResourceDirectory + 4], uint32_t(sectionSize));
  if (pe.DataDirectoryCount > kSecurityDirectory)
    std::memset(&head[pe.DataDirectoryOffset + 8 * kSecurityDirectory], 0, 8);
  if (!replace)
    for (const Section& s : pe.Sections)
      if (std::memcmp(s.Name, ".rsrc\0\0", 8) == 0)
        // Its bytes stay (nothing else is moved), but tools that look for the tree by section
        // name must find the new one.
        std::memcpy(&head[s.HeaderOffset], ".rsrcold", 8);
  uint8_t* h = &head[headerSlot];
  std::memset(h, 0, kSectionHeaderSize);
  std::memcpy(h, ".rsrc", 5);
  StoreLE32(h + 8, uint32_t(sectionSize));
  StoreLE32(h + 12, uint32_t(sectionRva));
  StoreLE32(h + 16, uint32_t(rawSize));
  StoreLE32(h + 20, uint32_t(rawOffset));
  StoreLE32(h + 36, kSectionInitializedReadable);

  std::streampos start = out.tellp();
  ChecksumWriter writer(&out);
  writer.Write(head);
  writer.Zeros(rawOffset - head.size());
  writer.Write(tree.Prefix);
  for (size_t i = 0; i < updates.size(); ++i) {
    writer.Zeros(rawOffset + tree.NewDataOffsets[i] - writer.Position());
    CopyThrough(*updates[i].Data, 0, newDataSizes[i], writer);
  }
  writer.Zeros(rawOffset + rawSize - writer.Position());
  writer.Write(image.subspan(size_t(keptFrom)));

  uint8_t checksum[4];
  StoreLE32(checksum, writer.Checksum());
  out.seekp(start + std::streamoff(pe.ChecksumOffset()));
  out.write(reinterpret_cast<const char*>(checksum), 4);
  out.seekp(0, std::ios::end);
  if (!out) throw std::runtime_error("cannot write the executable image");
}

std::optional<uint32_t> PeChecksum(ByteSource& file) {
  std::optional<PeLayout> pe = ParseLayout(file);
  if (!pe) return std::nullopt;
  ChecksumWriter sum(nullptr);
  Bytes buffer(kCopyChunk);
  uint64_t field = pe->ChecksumOffset();
  for (uint64_t at = 0; at < file.Size();) {
    size_t n = file.ReadAt(at, buffer);
    if (n == 0) throw DataError("the executable image could not be read");
    for (uint64_t i = std::max(at, field); i < std::min(at + n, field + 4); ++i)
      buffer[size_t(i - at)] = 0;
    sum.Write({buffer.data(), n});
    at += n;
  }
  return sum.Checksum();
}

bool IsX86Program(std::span<const uint8_t> head) {
  if (head.size() < 64 || head[0] != 'M' || head[1] != 'Z') return false;
  uint32_t peOffset = LoadLE32(&head[0x3C]);
  if (uint64_t(peOffset) + 6 > head.size()) return false;
  const uint8_t* coff = &head[peOffset];
  if (std::memcmp(coff, "PE\0\0", 4) != 0) return false;
  uint16_t machine = LoadLE16(coff + 4);
  return machine == 0x014C || machine == 0x8664;  // i386, AMD64
}

}  // namespace setupkit
