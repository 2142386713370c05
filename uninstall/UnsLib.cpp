#include "uninstall/UnsLib.h"

#include <zlib.h>

#include <algorithm>

namespace setupkit {
namespace {

constexpr size_t kNameField = 256;

[[noreturn]] void Damaged(const std::string& what) { throw DamagedLog(what); }

Bytes Deflate(const Bytes& body) {
  uLongf size = compressBound(uLong(body.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, body.data(), uLong(body.size()), 9) != Z_OK)
    throw std::runtime_error("uninstall log: compression failed");
  out.resize(size);
  return out;
}

// Far above what any product records (a million entries), far below what a 32-bit process holds.
constexpr size_t kMaxBody = 64 << 20;

// The body's size is not stored, so inflate in steps until the stream ends.
Bytes Inflate(std::span<const uint8_t> in) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw std::runtime_error("uninstall log: inflate init failed");
  Bytes out;
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = uInt(in.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    size_t have = out.size();
    if (have > kMaxBody) {
      inflateEnd(&zs);
      Damaged("the body inflates to more than " + std::to_string(kMaxBody) + " bytes");
    }
    out.resize(have + std::min(std::max<size_t>(64 * 1024, have), kMaxBody + 1 - have));
    zs.next_out = out.data() + have;
    zs.avail_out = uInt(out.size() - have);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(out.size() - zs.avail_out);
    if (rc == Z_BUF_ERROR && zs.avail_in > 0) rc = Z_OK;  // only needed more room
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END)
    Damaged("the compressed body is broken (" + std::string(zs.msg ? zs.msg : "truncated") + ")");
  return out;
}

int32_t CheckedSize(size_t n, const char* what) {
  if (n > size_t(INT32_MAX))
    throw std::length_error(std::string("uninstall log: too many bytes of ") + what);
  return int32_t(n);
}

}  // namespace

void TCustomUnsLib::AddFile(std::string_view path, uint16_t flags, uint8_t kind) {
  FFiles.push_back({std::string(path), kind, flags});
}

void TCustomUnsLib::AddRegValue(std::string_view key, std::string_view valueName) {
  FRegValues.push_back({std::string(key), std::string(valueName)});
}

void TCustomUnsLib::SetProductNames(std::string_view productName, std::string_view productKey) {
  FHeader.ProductName = productName.substr(0, 255);
  FHeader.ProductKey = productKey.substr(0, 255);
}

Bytes TCustomUnsLib::SaveToBytes() {
  ByteWriter body;
  FHeader.FilesCount = CheckedSize(FFiles.size(), "file entries");
  FHeader.FilesOffset = CheckedSize(body.size(), "body");
  for (const TUnsFileEntry& f : FFiles) {
    body.countedString(f.Path);
    body.u8(f.Kind);
    body.u16(f.Flags);
  }
  FHeader.FilesSize = CheckedSize(body.size() - size_t(FHeader.FilesOffset), "file entries");
  FHeader.RegCount = CheckedSize(FRegValues.size(), "registry entries");
  FHeader.RegOffset = CheckedSize(body.size(), "body");
  for (const TUnsRegEntry& r : FRegValues) {
    body.countedString(r.Key);
    body.countedString(r.ValueName);
  }
  FHeader.RegSize = CheckedSize(body.size() - size_t(FHeader.RegOffset), "registry entries");
  FHeader.ExtraOffset = CheckedSize(body.size(), "body");
  body.bytes(FExtra);
  FHeader.ExtraSize = CheckedSize(FExtra.size(), "extra block");
  body.countedString(FTexts);

  Bytes packed = Deflate(body.data());
  ByteWriter file;
  file.fixedText(FHeader.ProductName, kNameField);
  file.fixedText(FHeader.ProductKey, kNameField);
  for (int32_t v : {FHeader.FilesOffset, FHeader.FilesSize, FHeader.FilesCount, FHeader.RegOffset,
                    FHeader.RegSize, FHeader.RegCount, FHeader.ExtraOffset, FHeader.ExtraSize})
    file.i32(v);
  file.i32(CheckedSize(packed.size(), "compressed body"));
  file.bytes(packed);
  return file.take();
}

void TCustomUnsLib::LoadFromBytes(std::span<const uint8_t> data) {
  TUnsLogHeader header;
  Bytes body;
  try {
    ByteReader in(data, "uninstall log");
    header.ProductName = in.fixedText(kNameField);
    header.ProductKey = in.fixedText(kNameField);
    for (int32_t* v :
         {&header.FilesOffset, &header.FilesSize, &header.FilesCount, &header.RegOffset,
          &header.RegSize, &header.RegCount, &header.ExtraOffset, &header.ExtraSize})
      *v = in.i32();
    int32_t packedSize = in.i32();
    if (packedSize < 0 || size_t(packedSize) > in.remaining())
      Damaged("compressed body of " + std::to_string(packedSize) + " bytes, " +
              std::to_string(in.remaining()) + " present");
    body = Inflate(in.bytes(size_t(packedSize)));
  } catch (const DataError& e) {
    if (std::string_view(e.what()).starts_with("damaged")) throw;
    Damaged(e.what());
  }

  std::vector<TUnsFileEntry> files;
  std::vector<TUnsRegEntry> regs;
  Bytes extra;
  std::string texts;
  try {
    ByteReader b(body, "uninstall log body");
    auto checkSection = [&](int32_t offset, int32_t count, size_t minEntry, const char* what) {
      if (offset < 0 || size_t(offset) > body.size() || count < 0 ||
          size_t(count) > (body.size() - size_t(offset)) / minEntry)
        Damaged(std::string(what) + " at offset " + std::to_string(offset) + ", count " +
                std::to_string(count) + " do not fit the body of " + std::to_string(body.size()) +
                " bytes");
      b.seek(size_t(offset));
    };
    checkSection(header.FilesOffset, header.FilesCount, 7, "file entries");
    files.reserve(size_t(header.FilesCount));
    for (int32_t i = 0; i < header.FilesCount; ++i) {
      TUnsFileEntry f;
      f.Path = b.countedString();
      f.Kind = b.u8();
      f.Flags = b.u16();
      files.push_back(std::move(f));
    }
    checkSection(header.RegOffset, header.RegCount, 8, "registry entries");
    regs.reserve(size_t(header.RegCount));
    for (int32_t i = 0; i < header.RegCount; ++i) {
      TUnsRegEntry r;
      r.Key = b.countedString();
      r.ValueName = b.countedString();
      regs.push_back(std::move(r));
    }
    checkSection(header.ExtraOffset, header.ExtraSize, 1, "extra block");
    auto ex = b.bytes(size_t(header.ExtraSize));
    extra.assign(ex.begin(), ex.end());
    texts = b.countedString();
  } catch (const DataError& e) {
    if (std::string_view(e.what()).starts_with("damaged")) throw;
    Damaged(e.what());
  }

  FHeader = std::move(header);
  FFiles = std::move(files);
  FRegValues = std::move(regs);
  FExtra = std::move(extra);
  FTexts = std::move(texts);
  FTextList.clear();
  for (size_t start = 0; start < FTexts.size();) {
    size_t end = FTexts.find("\r\n", start);
    if (end == std::string::npos) end = FTexts.size();
    FTextList.push_back(FTexts.substr(start, end - start));
    start = end + 2;
  }
}

std::string TCustomUnsLib::GetText(std::string_view id) const {
  for (const std::string& line : FTextList) {
    size_t eq = line.find('=');
    std::string_view name =
        eq == std::string::npos ? std::string_view(line) : std::string_view(line).substr(0, eq);
    if (eq != std::string::npos && name == id) return line.substr(eq + 1);
  }
  return {};
}

}  // namespace setupkit
