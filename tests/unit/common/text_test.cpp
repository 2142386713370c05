#include "common/text.h"

#include <gtest/gtest.h>

namespace setupkit {
namespace {

using List = std::vector<std::string>;

// GBK characters whose trail byte is an ASCII character: 0x5C '\', 0x41 'A', 0x61 'a'.
const std::string kTrailBackslash = "\xB1\x5C";  // 盶
const std::string kTrailUpperA = "\x81\x41";     // 丄
const std::string kTrailLowerA = "\x81\x61";     // 乤

TEST(CaseFolding, FoldsAsciiLettersOnly) {
  EXPECT_EQ(AsciiLowerCase("Program FILES\\" + kTrailUpperA + "X"),
            "program files\\" + kTrailUpperA + "x");
  EXPECT_EQ(AsciiUpperCase("abc" + kTrailLowerA + "z"), "ABC" + kTrailLowerA + "Z");

  EXPECT_TRUE(SameText("Hello", "hELLO"));
  EXPECT_FALSE(SameText("Hello", "Hell"));
  // Two different characters, not the same letter in two cases.
  EXPECT_FALSE(SameText(kTrailUpperA, kTrailLowerA));
  EXPECT_LT(CompareText("apple", "BANANA"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_LT(CompareText("abc", "ABCD"), 0);
  EXPECT_EQ(CompareText("", ""), 0);

  EXPECT_TRUE(StartsWithText("HKEY_Local_Machine\\x", "hkey_local_machine"));
  EXPECT_FALSE(StartsWithText("HK", "HKEY"));
  EXPECT_TRUE(EndsWithText("setup.EXE", ".exe"));
  // "a" at the end is the trail byte of a GBK character, not a letter.
  EXPECT_FALSE(EndsWithText("x" + kTrailLowerA, "a"));
}

TEST(FindText, MatchesWholeCharactersWithoutRegardToCase) {
  struct Case {
    std::string text, needle;
    size_t from, want;
  } cases[] = {
      {"abcABC", "bc", 0, 1},
      {"abcABC", "BC", 2, 4},
      {"abc", "", 1, 1},
      {"abc", "x", 0, std::string::npos},
      {"abc", "a", 4, std::string::npos},
      {kTrailUpperA + "A", "a", 0, 2},  // the trail byte 0x41 is no match
      {kTrailBackslash + "\\", "\\", 0, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindText(c.text, c.needle, c.from), c.want) << c.text << " / " << c.needle;
}

TEST(ReplaceFirstText, ReplacesOnlyTheFirstOccurrence) {
  const std::string folder = "\xB0\xB2\xD7\xB0\xCE\xC4\xBC\xFE\xBC\xD0";  // 安装文件夹
  struct Case {
    std::string text, old, with, want;
  } cases[] = {
      {"[" + folder + "]\\a;[" + folder + "]\\b", "[" + folder + "]", "C:\\App",
       "C:\\App\\a;[" + folder + "]\\b"},
      {"[windwos]\\system32", "[Windwos]", "C:\\WINDOWS", "C:\\WINDOWS\\system32"},
      {"none here", "[x]", "y", "none here"},
      {"abc", "", "y", "abc"},
      // GBK bytes keep their case and are not matched through trail bytes.
      {kTrailLowerA + "A" + kTrailUpperA, "a", "-", kTrailLowerA + "-" + kTrailUpperA},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceFirstText(c.text, c.old, c.with), c.want) << c.text;
}

TEST(CommaList, SplitsByTheListRule) {
  struct Case {
    std::string text;
    char delimiter;
    List want;
  } cases[] = {
      {"", ',', {}},
      {"  \t ", ',', {}},
      {"a,b,c", ',', {"a", "b", "c"}},
      {" a , b ", ',', {"a", "b"}},
      {"a b,c", ',', {"a", "b", "c"}},  // unquoted blanks end an item
      {"\"C:\\Program Files\\x.exe\",b", ',', {"C:\\Program Files\\x.exe", "b"}},
      {"\"x\"\"y\"", ',', {"x\"y"}},
      {"\"a,b\",c", ',', {"a,b", "c"}},
      {"a,", ',', {"a", ""}},  // a final delimiter adds an empty item...
      {"a, ", ',', {"a"}},     // ...only when it is the very last character
      {",a", ',', {"", "a"}},
      {"a,,b", ',', {"a", "", "b"}},
      {",", ',', {"", ""}},
      {"\"\"", ',', {""}},
      {"\"open", ',', {"open"}},  // an unclosed quote runs to the end and loses nothing
      {"\\HKEY_LOCAL_MACHINE\\Software\\x", '\\', {"", "HKEY_LOCAL_MACHINE", "Software", "x"}},
      {"a" + kTrailBackslash + "b\\c", '\\', {"a" + kTrailBackslash + "b", "c"}},
      {kTrailBackslash + "\\" + kTrailBackslash, '\\', {kTrailBackslash, kTrailBackslash}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitList(c.text, c.delimiter), c.want) << c.text;
}

TEST(CommaList, JoinsByTheListRuleAndSplitsBack) {
  struct Case {
    List items;
    char delimiter;
    std::string want;
  } cases[] = {
      {{}, ',', ""},
      {{""}, ',', "\"\""},
      {{"a", "b"}, ',', "a,b"},
      {{"a b", "c"}, ',', "\"a b\",c"},
      {{"x\"y"}, ',', "\"x\"\"y\""},
      {{"a,b"}, ',', "\"a,b\""},
      {{"tab\there"}, ',', "\"tab\there\""},
      {{std::string("nul\0x", 5)}, ',', std::string("\"nul\0x\"", 7)},
      {{"a", ""}, ',', "a,"},
      {{"", "a"}, ',', ",a"},
      {{"", ""}, ',', ","},
      {{"a\\b", "c"}, '\\', "\"a\\b\"\\c"},
      {{"a\\b", "c"}, ',', "a\\b,c"},
      // The trail byte 0x5C is no delimiter, so no quotes.
      {{kTrailBackslash, "c"}, '\\', kTrailBackslash + "\\c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinList(c.items, c.delimiter), c.want) << c.want;
    EXPECT_EQ(SplitList(JoinList(c.items, c.delimiter), c.delimiter), c.items) << c.want;
  }
}

TEST(Paths, JoinPathUsesExactlyOneBackslash) {
  struct Case {
    std::string base, rest, want;
  } cases[] = {
      {"C:\\App", "x.exe", "C:\\App\\x.exe"},
      {"C:\\App\\", "x.exe", "C:\\App\\x.exe"},
      {"C:\\App\\", "\\x.exe", "C:\\App\\x.exe"},
      {"C:\\App", "", "C:\\App"},
      {"C:\\App\\", "", "C:\\App"},
      {"", "Tool", "\\Tool"},  // an undefined folder variable
      {"", "\\Tool", "\\Tool"},
      // The final 0x5C belongs to a GBK character and stays.
      {"C:\\" + kTrailBackslash, "x", "C:\\" + kTrailBackslash + "\\x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JoinPath(c.base, c.rest), c.want) << c.base << " + " << c.rest;
}

TEST(Paths, LastBackslashSkipsTrailBytes) {
  struct Case {
    std::string path;
    size_t want;
  } cases[] = {
      {"C:\\A\\b.exe", 4},
      {"b.exe", std::string::npos},
      {"C:\\" + kTrailBackslash, 2},
      {"C:\\" + kTrailBackslash + "\\", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(LastBackslash(c.path), c.want) << c.path;
}

// Every path helper on the characters whose second byte is a backslash (淺 9C 5C, 禱 B6 5C): the
// byte must never count as a separator.
struct PathCase {
  const char* name;
  std::string (*helper)(std::string_view);
  std::string path;
  std::string want;
};

const std::string kShallow = "\x9C\x5C";  // 淺
const std::string kPray = "\xB6\x5C";     // 禱

std::string EndsWithBackslashText(std::string_view path) {
  return EndsWithBackslash(path) ? "yes" : "no";
}

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class GbkPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(GbkPaths, TrailBytesAreNoSeparators) {
  const PathCase& c = GetParam();
  EXPECT_EQ(c.helper(c.path), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, GbkPaths,
    ::testing::Values(
        PathCase{"FolderOfPlain", FolderOf, "C:\\A\\b.exe", "C:\\A"},
        PathCase{"FolderOfNone", FolderOf, "b.exe", ""},
        PathCase{"FolderOfTrailName", FolderOf, "C:\\" + kShallow + ".exe", "C:"},
        PathCase{"FolderOfTrailFolder", FolderOf, "C:\\" + kPray + "\\b.exe", "C:\\" + kPray},
        PathCase{"FolderOfOnlyTrail", FolderOf, kShallow + "b.exe", ""},
        PathCase{"FileNameOfPlain", FileNameOf, "C:\\A\\b.exe", "b.exe"},
        PathCase{"FileNameOfTrailName", FileNameOf, "C:\\A\\" + kShallow + kPray, kShallow + kPray},
        PathCase{"FileNameOfNone", FileNameOf, kPray + ".txt", kPray + ".txt"},
        PathCase{"EndsWithBackslashReal", EndsWithBackslashText, "C:\\" + kShallow + "\\", "yes"},
        PathCase{"EndsWithBackslashTrail", EndsWithBackslashText, "C:\\" + kShallow, "no"},
        PathCase{"EndsWithBackslashEmpty", EndsWithBackslashText, "", "no"}),
    [](const ::testing::TestParamInfo<PathCase>& row) { return std::string(row.param.name); });

TEST(Paths, SplitPathDropsEmptyParts) {
  struct Case {
    std::string s, delimiter;
    List want;
  } cases[] = {
      {"C:\\A\\B\\C", "\\", {"C:", "A", "B", "C"}},
      {"\\\\server\\\\share\\", "\\", {"server", "share"}},
      {"", "\\", {}},
      {"abc", "", {"abc"}},
      {"oneXXtwoxxthree", "xx", {"one", "two", "three"}},
      {"C:\\" + kTrailBackslash + "\\d", "\\", {"C:", kTrailBackslash, "d"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitPath(c.s, c.delimiter), c.want) << c.s;
}

TEST(Hex, NumbersAndBytes) {
  struct Case {
    std::string text;
    int64_t want;
  } numbers[] = {
      {"0x10", 16},
      {"1A", 26},
      {"ff", 255},
      {"", 0},
      {"zz", 0},
      {"7FFFFFFFFFFFFFFF", INT64_MAX},
      {"FFFFFFFFFFFFFFFF", -1},
      {"10000000000000001", 1},  // wraps around past 64 bits
  };
  for (const Case& c : numbers) EXPECT_EQ(HexToNumber(c.text), c.want) << c.text;

  EXPECT_EQ(HexToBytes("ABC"), (Bytes{0xAB, 0xC0}));
  EXPECT_EQ(HexToBytes("00ff10"), (Bytes{0x00, 0xFF, 0x10}));
  EXPECT_EQ(HexToBytes(""), Bytes{});
  EXPECT_EQ(HexToBytes("g1"), (Bytes{0x01}));
}

TEST(FormatSize, TwoDecimalsAndUnit) {
  struct Case {
    int64_t n;
    const char* want;
  } cases[] = {
      {0, "0.00Byte"},
      {1024, "1024.00Byte"},
      {1025, "1.00KB"},
      {1536, "1.50KB"},
      {-1, "-1.00Byte"},
      {INT64_MIN, "-9223372036854775808.00Byte"},
      {1048576, "1024.00KB"},
      {1048577, "1.00MB"},
      {1073741824, "1024.00MB"},
      {1073741825, "1.00GB"},
      {1024 + 1018, "1.99KB"},  // 1.994140625 -> 1.9941 -> 1.99
      {1024 + 1019, "2.00KB"},  // 1.9951171875 -> 1.9951 -> 2.00
      // Four decimals first, halves to even: 0.00495 rounds to 0.0050, printed up as 0.01.
      {1048576 + 5191, "1.01MB"},
      {1048576 + 5190, "1.00MB"},  // 0.00494... -> 0.0049
      {1024 + 32, "1.03KB"},       // a half at four decimals: 1.03125 -> 1.0312
      // Near the top of the range a double cannot hold the fraction at all.
      {9223372035781033984 + 5315100, "8589934591.01GB"},
      {9223372035781033984 + 5315000, "8589934591.00GB"},
      {INT64_MAX, "8589934592.00GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.n), c.want) << c.n;
  // The user's decimal separator, as the system gives it.
  EXPECT_EQ(FormatSize(1536, ","), "1,50KB");
  EXPECT_EQ(FormatSize(12, ","), "12,00Byte");
}

// Names from a package that must stay inside the folder they are written to.
TEST(SafeRelativeParts, RefusesWhatLeavesTheFolderOrNamesADevice) {
  struct Case {
    const char* name;
    const char* path;
    bool safe;
  } cases[] = {
      {"parent, backslash", "..\\x.dll", false},
      {"parent, slash", "../x.dll", false},
      {"parent inside, slash", "a/../../x.dll", false},
      {"current folder", ".\\x.dll", false},
      {"drive", "C:", false},
      {"drive path", "C:\\Windows\\x.dll", false},
      {"drive-relative", "C:x.dll", false},
      {"rooted", "\\Windows\\x.dll", false},
      {"rooted with slash", "/etc/x", false},
      {"UNC", "\\\\server\\share\\x.dll", false},
      {"device", "NUL", false},
      {"device with extension", "nul.txt", false},
      {"device, blank before extension", "CON .txt", false},
      {"device in a folder", "a\\COM1.dll", false},
      {"printer port", "lpt9", false},
      {"aux and prn", "Aux\\Prn", false},
      {"stream", "x:stream", false},
      {"stream of a folder", "a\\b.txt::$DATA", false},
      {"trailing dot", "x.dll.", false},
      {"trailing blank", "x.dll ", false},
      {"folder with a trailing dot", "a.\\x.dll", false},
      {"empty level", "a\\\\x.dll", false},
      {"wildcard", "*.dll", false},
      {"control character", "a\tb", false},
      {"plain", "x.dll", true},
      {"folders, both separators", "Comp\\data/x.cab", true},
      {"dots inside", "a..b\\.hidden", true},
      {"device-like but longer", "CONSOLE.txt", true},
      {"COM without digit", "COM.txt", true},
      {"blank inside", "read me.txt", true},
      {"Chinese", "\xCE\xC4\xBC\xFE\\\xB0\xB2\xD7\xB0.exe", true},  // 文件\安装.exe
      {"GBK trail byte 0x5C", "\xB6\x5C\\\x9C\x5C.txt", true},
      {"GBK trail byte 0x7C", "\xB0\x7C.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SafeRelativeParts(c.path).has_value(), c.safe) << c.path;
  }
  EXPECT_EQ(*SafeRelativeParts("a/b\\c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(*SafeRelativeParts("\xB6\x5C\\x"), (std::vector<std::string>{"\xB6\x5C", "x"}));
}

}  // namespace
}  // namespace setupkit
