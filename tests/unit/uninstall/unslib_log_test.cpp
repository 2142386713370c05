#include <gtest/gtest.h>
#include <zlib.h>

#include "uninstall/UnsLib.h"

namespace setupkit {
namespace {

Bytes InflateAll(std::span<const uint8_t> packed) {
  Bytes out(1 << 20);
  uLongf size = uLongf(out.size());
  EXPECT_EQ(uncompress(out.data(), &size, packed.data(), uLong(packed.size())), Z_OK);
  out.resize(size);
  return out;
}

TEST(UnsLog, RoundTripKeepsEntriesOrderAndTexts) {
  TCustomUnsLib log;
  log.SetProductNames("\xB2\xE2\xCA\xD4 App", "0D4C3B2A-1111-2222-3333-444455556666");
  log.AddFile("C:\\Program Files\\App", 0, 1);
  log.AddFile("C:\\Program Files\\App\\app.exe", 0x0082, 0);
  log.AddFile("C:\\Program Files\\App\\app.exe", 0x0082, 0);  // recorded twice, listed twice
  log.AddRegValue("\\HKEY_LOCAL_MACHINE\\Software\\App", "@");
  log.AddRegValue("\\HKEY_CURRENT_USER\\Software\\App", "Path");
  log.SetTexts("060=Remove\r\n061=\xD0\xB6\xD4\xD8\r\n");
  Bytes file = log.SaveToBytes();

  TCustomUnsLib back;
  back.LoadFromBytes(file);
  EXPECT_EQ(back.GetProductName(), "\xB2\xE2\xCA\xD4 App");
  EXPECT_EQ(back.Header().ProductKey, "0D4C3B2A-1111-2222-3333-444455556666");
  EXPECT_EQ(back.Files(), log.Files());
  EXPECT_EQ(back.RegValues(), log.RegValues());
  EXPECT_EQ(back.RegValues()[0].ValueName, "@");
  EXPECT_EQ(back.Texts(), log.Texts());
  EXPECT_EQ(back.TextList(), (std::vector<std::string>{"060=Remove", "061=\xD0\xB6\xD4\xD8"}));
  EXPECT_EQ(back.GetText("061"), "\xD0\xB6\xD4\xD8");
  EXPECT_EQ(back.GetText("06"), "");  // the id must match exactly
  EXPECT_EQ(back.GetText("099"), "");
}

TEST(UnsLog, LayoutOfAnEmptyRun) {
  TCustomUnsLib log;
  Bytes file = log.SaveToBytes();
  ASSERT_GE(file.size(), 548u);
  ByteReader r(file);
  r.seek(512);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r.i32(), 0) << "header word " << i;
  int32_t packed = r.i32();
  ASSERT_EQ(size_t(packed), file.size() - 548);
  EXPECT_EQ(file[548], 0x78);
  EXPECT_EQ(file[549], 0xDA);  // level 9
  EXPECT_EQ(InflateAll(std::span(file).subspan(548)), Bytes(4, 0));
}

TEST(UnsLog, HeaderOffsetsDescribeTheBody) {
  TCustomUnsLib log;
  log.AddFile("C:\\a", 0, 0);   // 4 + 4 + 1 + 2 = 11 bytes
  log.AddRegValue("\\K", "V");  // 4 + 2 + 4 + 1 = 11 bytes
  log.SaveToBytes();
  const TUnsLogHeader& h = log.Header();
  EXPECT_EQ(h.FilesOffset, 0);
  EXPECT_EQ(h.FilesSize, 11);
  EXPECT_EQ(h.FilesCount, 1);
  EXPECT_EQ(h.RegOffset, 11);
  EXPECT_EQ(h.RegSize, 11);
  EXPECT_EQ(h.RegCount, 1);
  EXPECT_EQ(h.ExtraOffset, 22);
  EXPECT_EQ(h.ExtraSize, 0);
}

TEST(UnsLog, LongProductNameIsCutInTheHeaderOnly) {
  TCustomUnsLib log;
  log.SetProductNames(std::string(300, 'n'), "key");
  Bytes file = log.SaveToBytes();
  EXPECT_EQ(file[0], 255);
  TCustomUnsLib back;
  back.LoadFromBytes(file);
  EXPECT_EQ(back.GetProductName(), std::string(255, 'n'));
}

TEST(UnsLog, DamagedLogsFailClearlyAndChangeNothing) {
  TCustomUnsLib good;
  good.AddFile("C:\\x", 0, 0);
  const Bytes valid = good.SaveToBytes();
  auto withWord = [&](size_t at, int32_t v) {
    Bytes b = valid;
    StoreLE32(b.data() + at, uint32_t(v));
    return b;
  };
  auto cut = [&](size_t n) { return Bytes(valid.begin(), valid.begin() + n); };
  Bytes garbage = valid;
  garbage[552] ^= 0xFF;
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty file", {}},
      {"header cut short", cut(300)},
      {"compressed length past the end", withWord(544, 1 << 20)},
      {"negative compressed length", withWord(544, -1)},
      {"body cut short", cut(valid.size() - 3)},
      {"broken deflate data", garbage},
      {"file count past the body", withWord(520, 1000000)},
      {"negative file count", withWord(520, -5)},
      {"registry offset past the body", withWord(524, 4096)},
      {"extra size past the body", withWord(540, 99)},
  };
  for (const Case& c : cases) {
    TCustomUnsLib log;
    log.AddFile("kept", 2, 0);
    try {
      log.LoadFromBytes(c.data);
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const DataError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("damaged uninstall log: "))
          << c.name << ": " << e.what();
    }
    ASSERT_EQ(log.Files().size(), 1u) << c.name;
    EXPECT_EQ(log.Files()[0].Path, "kept") << c.name;
  }
}

}  // namespace
}  // namespace setupkit
