#include <gtest/gtest.h>

#include "engine/LangTexts.h"

namespace setupkit {
namespace {

const std::string kPack =
    "[Language]\n"
    "English=en\n"
    "Deutsch=de\n"
    "Klingon=\n"
    "[en]\n"
    "001=Welcome to %s\n"
    "002=%S and %s%s\n"
    "063=Install %s into %s\n"
    "[de]\n"
    "001=Willkommen\n";

TLangTexts::PackSource Pack(std::optional<std::string> text) {
  return [text] { return text; };
}

TEST(LangTexts, LookupIsExactAndFillsTheProductName) {
  TLangTexts t;
  t.SetLanguage("English", Pack(kPack));
  EXPECT_EQ(t.Language(), "English");
  struct Case {
    const char *id, *expected;
  } cases[] = {
      {"001", "Welcome to App"}, {"002", "App and AppApp"}, {"1", "<d %s>"},
      {"0001", "<d %s>"},        {"099", "<d %s>"},
  };
  for (const Case& c : cases) {
    std::string expected = c.expected;
    if (expected == "<d %s>") expected = "<d App>";
    EXPECT_EQ(t.LangText(c.id, "<d %s>", "App"), expected) << c.id;
  }
  // The product name is inserted once, not searched again.
  EXPECT_EQ(t.LangText("001", "", "%s"), "Welcome to %s");
  // Raw lookups leave placeholders to the caller and have no default.
  EXPECT_EQ(t.LangRawText("063"), "Install %s into %s");
  EXPECT_EQ(t.LangRawText("067"), "");
  EXPECT_EQ(t.AllTexts(), "001=Welcome to %s\r\n002=%S and %s%s\r\n063=Install %s into %s\r\n");
}

TEST(LangTexts, ALanguageWithoutTextsShowsTheBuiltInOnesAndNoPackChangesNothing) {
  TLangTexts t;
  t.SetLanguage(kDefaultLanguageName, Pack(std::nullopt));
  EXPECT_FALSE(t.HasLanguagePack());
  EXPECT_EQ(t.LangText("001", "default", "App"), "default");

  for (const char* other : {"Klingon", "Francais", kDefaultLanguageName.data()}) {
    t.SetLanguage("Deutsch", Pack(kPack));
    EXPECT_EQ(t.LangText("001", "", "App"), "Willkommen");
    t.SetLanguage(other, Pack(kPack));
    EXPECT_EQ(t.Language(), other);
    EXPECT_EQ(t.LangText("001", "default", "App"), "default") << other;
    EXPECT_TRUE(t.TextList().empty());
  }
  t.SetLanguage("Deutsch", Pack(kPack));
  t.SetLanguage("English", Pack(std::string()));  // unreadable pack: an empty file
  EXPECT_EQ(t.LangText("001", "default", "App"), "default");
  t.SetLanguage("Deutsch", Pack(kPack));
  t.SetLanguage("English", Pack(std::nullopt));  // no pack: the texts stay
  EXPECT_EQ(t.LangText("001", "", "App"), "Willkommen");
}

}  // namespace
}  // namespace setupkit
