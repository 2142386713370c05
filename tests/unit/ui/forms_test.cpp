#include <gtest/gtest.h>

#include "ui/Forms.h"

namespace setupkit::forms {
namespace {

// Counts what the form tells its renderer, so a state change that is not passed on shows.
struct CountingRenderer : NullRenderer {
  int controlChanges = 0;
  void ControlChanged(TControl&) override { ++controlChanges; }
};

TEST(FormatText, ReplacesEachPlaceholder) {
  struct Case {
    const char *pattern, *argument, *expected;
  } cases[] = {
      {"Remove %s", "App", "Remove App"},
      {"%s and %s", "A", "A and A"},
      {"100%% of %s", "App", "100% of App"},
      {"no placeholder", "App", "no placeholder"},
      {"trailing %", "App", "trailing %"},
      {"%d stays", "App", "%d stays"},
      {"\xD0\xB6\xD4\xD8\xA1\xB0%s\xA1\xB1", "\xB2\xE2",
       "\xD0\xB6\xD4\xD8\xA1\xB0\xB2\xE2\xA1\xB1"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatText(c.pattern, c.argument), c.expected) << c.pattern;
}

TEST(Forms, ControlsReportChangesAndKeepTheirRules) {
  CountingRenderer renderer;
  TForm form(renderer, "TTest", 100, 50);
  auto* bar = form.Add<TProgressBar>("Bar", {1, 2, 3, 4});
  auto* button = form.Add<TButton>("Ok", {0, 0, 75, 22});
  EXPECT_EQ(form.FindControl("Bar"), bar);
  EXPECT_EQ(form.FindControl("bar"), nullptr);  // names are exact

  bar->SetMax(200);
  bar->SetPosition(250);
  EXPECT_EQ(bar->Position(), 200);
  bar->SetPosition(-1);
  EXPECT_EQ(bar->Position(), 0);
  const int before = renderer.controlChanges;
  bar->SetPosition(0);  // no change, nothing to redraw
  EXPECT_EQ(renderer.controlChanges, before);
  bar->SetPosition(10);
  EXPECT_EQ(renderer.controlChanges, before + 1);

  int clicks = 0;
  button->OnClick = [&] { ++clicks; };
  button->Click();
  button->SetEnabled(false);
  button->Click();
  button->SetEnabled(true);
  button->Hide();
  button->Click();
  EXPECT_EQ(clicks, 1);
}

TEST(Forms, CloseAsksCloseQueryAndEndsTheModalLoop) {
  NullRenderer renderer;
  TForm form(renderer, "TTest", 100, 50);
  bool allow = false;
  form.OnCloseQuery = [&] { return allow; };
  renderer.OnShow = [&](TForm& shown) {
    shown.Close();
    EXPECT_EQ(shown.ModalResult(), mrNone);
    allow = true;
    shown.Close();
  };
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_EQ(renderer.ShowCount, 1);
}

}  // namespace
}  // namespace setupkit::forms
