#include <gtest/gtest.h>

#include <climits>
#include <functional>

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

// Setting state from code runs the handler once and redraws; the same value again does neither.
// What the user did in the window (reported by the renderer) runs the handler but leaves the
// window alone, as redrawing it would undo the typing or the click in progress.
TEST(Forms, HandlersRunOnceForEachChangeWhereverItComesFrom) {
  struct Row {
    const char* kind;
    // Makes the control on form, counting its handler's runs; returns the change from code and
    // the same change as the window reports it.
    std::function<std::pair<std::function<void()>, std::function<void()>>(TForm&, int&)> make;
  };
  const Row rows[] = {
      {"edit",
       [](TForm& f, int& runs) {
         auto* c = f.Add<TEdit>("Edit1", {});
         c->OnChange = [&runs] { ++runs; };
         return std::pair<std::function<void()>, std::function<void()>>{
             [c] { c->SetText("C:\\App"); }, [c] { c->TextFromWindow("C:\\App"); }};
       }},
      {"memo",
       [](TForm& f, int& runs) {
         auto* c = f.Add<TMemo>("Memo1", {});
         c->OnChange = [&runs] { ++runs; };
         return std::pair<std::function<void()>, std::function<void()>>{
             [c] { c->SetText("a\r\n"); }, [c] { c->TextFromWindow("a\r\n"); }};
       }},
      {"check box",
       [](TForm& f, int& runs) {
         auto* c = f.Add<TCheckBox>("CheckBox1", {});
         c->OnClick = [&runs] { ++runs; };
         return std::pair<std::function<void()>, std::function<void()>>{
             [c] { c->SetChecked(true); }, [c] { c->CheckedFromWindow(true); }};
       }},
      {"list view",
       [](TForm& f, int& runs) {
         auto* c = f.Add<TListView>("lv_Component", {});
         c->AddItem("a");
         c->AddItem("b", {"100"});
         c->OnChange = [&runs, c](size_t index) { runs += index == 1 && c->Items()[1].Checked; };
         return std::pair<std::function<void()>, std::function<void()>>{
             [c] { c->SetChecked(1, true); }, [c] { c->CheckedFromWindow(1, true); }};
       }},
      {"tree view",
       [](TForm& f, int& runs) {
         auto* c = f.Add<TTreeView>("ShellTreeView1", {});
         c->AddNode(c->AddNode(-1, "C:"), "Windows");
         c->OnChange = [&runs] { ++runs; };
         return std::pair<std::function<void()>, std::function<void()>>{
             [c] { c->Select(1); }, [c] { c->SelectedFromWindow(1); }};
       }},
      {"combo box",
       [](TForm& f, int& runs) {
         auto* c = f.Add<TComboBox>("ComboBox1", {});
         c->AddItem("a");
         c->AddItem("b");
         c->OnChange = [&runs] { ++runs; };
         return std::pair<std::function<void()>, std::function<void()>>{
             [c] { c->SetItemIndex(1); }, [c] { c->ItemIndexFromWindow(1); }};
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    for (bool fromWindow : {false, true}) {
      CountingRenderer renderer;
      TForm form(renderer, "TTest", 100, 50);
      int runs = 0;
      auto [fromCode, reported] = row.make(form, runs);
      const int before = renderer.controlChanges;
      for (int i = 0; i < 2; ++i) (fromWindow ? reported : fromCode)();
      EXPECT_EQ(runs, 1) << (fromWindow ? "from the window" : "from code");
      EXPECT_EQ(renderer.controlChanges - before, fromWindow ? 0 : 1);
    }
  }
}

TEST(Forms, IndexesOutsideTheItemsChangeNothing) {
  NullRenderer renderer;
  TForm form(renderer, "TTest", 100, 50);
  int runs = 0;
  auto* list = form.Add<TListView>("List", {});
  list->OnChange = [&](size_t) { ++runs; };
  list->AddItem("a");
  list->SetChecked(1, true);
  list->CheckedFromWindow(SIZE_MAX, true);
  auto* combo = form.Add<TComboBox>("Combo", {});
  combo->OnChange = [&] { ++runs; };
  combo->AddItem("a");
  combo->SetItemIndex(0);
  combo->SetItemIndex(5);  // selects nothing, as the control does
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), "");
  combo->ItemIndexFromWindow(7);
  auto* tree = form.Add<TTreeView>("Tree", {});
  EXPECT_EQ(tree->AddNode(0, "orphan"), -1);
  EXPECT_EQ(tree->AddNode(-1, "root"), 0);
  tree->SelectedFromWindow(3);
  EXPECT_EQ(tree->Selected(), -1);
  EXPECT_EQ(runs, 2);  // the combo box's two real changes
}

TEST(Forms, ListRowsVersionMovesWithTheRowsButNotWithTheirMarks) {
  NullRenderer renderer;
  TForm form(renderer, "TTest", 100, 50);
  auto* list = form.Add<TListView>("List", {});
  uint64_t seen = list->RowsVersion();
  auto moved = [&] {
    const bool changed = list->RowsVersion() != seen;
    seen = list->RowsVersion();
    return changed;
  };
  list->AddColumn("Name", 100);
  EXPECT_TRUE(moved());
  list->AddItem("a");
  EXPECT_TRUE(moved());
  list->SetChecked(0, true);
  list->CheckedFromWindow(0, false);
  EXPECT_FALSE(moved());
  list->SetShowColumnHeaders(false);
  EXPECT_TRUE(moved());
  list->Clear();
  EXPECT_TRUE(moved());
}

TEST(Forms, ClicksAndTicksNeedAnEnabledShowingControl) {
  NullRenderer renderer;
  TForm form(renderer, "TTest", 100, 50);
  auto* panel = form.Add<TPanel>("p_Parent", {0, 0, 100, 40});
  auto* check = form.Add<TCheckBox>("CheckBox1", {5, 5, 14, 15});
  check->SetParent(panel);
  auto* label = form.Add<TLabel>("Label3", {24, 6, 60, 12});
  label->SetParent(panel);
  int labelClicks = 0;
  label->OnClick = [&] { ++labelClicks; };
  check->Click();
  EXPECT_TRUE(check->Checked());
  panel->Hide();  // hides what it holds
  check->Click();
  label->Click();
  EXPECT_TRUE(check->Checked());
  EXPECT_EQ(labelClicks, 0);
  panel->Show();
  check->SetEnabled(false);
  check->Click();
  label->Click();
  EXPECT_TRUE(check->Checked());
  EXPECT_EQ(labelClicks, 1);

  auto* timer = form.Add<TTimer>("Timer1", {});
  int ticks = 0;
  timer->OnTimer = [&] { ++ticks; };
  timer->Tick();
  timer->SetEnabled(false);
  timer->Tick();
  EXPECT_EQ(ticks, 1);
}

TEST(Forms, ControlsOnPanelsHaveFormBounds) {
  NullRenderer renderer;
  TForm form(renderer, "TTest", 511, 335);
  auto* host = form.Add<TPanel>("p_Parent", {0, 0, 511, 296});
  auto* inner = form.Add<TPanel>("Panel12", {20, 94, 466, 157});
  inner->SetParent(host);
  auto* list = form.Add<TListView>("lv_Component", {2, 3, 462, 153});
  list->SetParent(inner);
  EXPECT_EQ(list->FormBounds(), (TBounds{22, 97, 462, 153}));
  EXPECT_TRUE(list->Showing());
  host->Hide();
  EXPECT_TRUE(list->Visible());
  EXPECT_FALSE(list->Showing());
}

TEST(Forms, MemoLinesEndInCrLfSoAnEmptyFirstLineCounts) {
  NullRenderer renderer;
  TForm form(renderer, "TTest", 100, 50);
  auto* memo = form.Add<TMemo>("Memo1", {});
  memo->AddLine("");
  memo->AddLine("C:\\App");
  EXPECT_EQ(memo->Text(), "\r\nC:\\App\r\n");
  memo->Clear();
  EXPECT_EQ(memo->Text(), "");
}

// 64-bit byte counts on a bar whose range is 32-bit.
TEST(Forms, ProgressBarScalesLargeTotalsIntoItsRange) {
  struct Case {
    int64_t done, total;
    int max, position;
  } cases[] = {
      {5, 10, 10, 5},
      {70000, 100000, 100000, 70000},  // beyond the 16-bit range of old progress bars
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {int64_t(3) << 30, int64_t(1) << 32, 1 << 30, 3 << 28},
      {int64_t(1) << 40, (int64_t(1) << 41) + 1, 1 << 30, 1 << 29},
      {200, 100, 100, 100},  // done beyond total: full
      {-5, 100, 100, 0},
      {5, 0, 0, 0},
      {5, -1, 0, 0},
  };
  for (const Case& c : cases) {
    NullRenderer renderer;
    TForm form(renderer, "TTest", 100, 50);
    auto* bar = form.Add<TProgressBar>("ProgressBar1", {});
    bar->SetProgress(c.done, c.total);
    EXPECT_EQ(bar->Max(), c.max) << c.done << " of " << c.total;
    EXPECT_EQ(bar->Position(), c.position) << c.done << " of " << c.total;
  }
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

TEST(Forms, TreeNodesAreAddedAsTheyOpen) {
  NullRenderer renderer;
  TForm form(renderer, "TTest", 100, 50);
  auto* tree = form.Add<TTreeView>("Tree", {});
  std::vector<int> opened;
  tree->OnExpanding = [&](int node) {
    opened.push_back(node);
    if (tree->Nodes()[size_t(node)].HasChildren && opened.size() == 1) tree->AddNode(node, "child");
  };
  const int root = tree->AddNode(-1, "root", true);
  EXPECT_TRUE(tree->Nodes()[0].HasChildren);
  EXPECT_FALSE(tree->Nodes()[0].Expanded);
  tree->Expand(root);  // the handler runs first, so the children are there as it opens
  EXPECT_TRUE(tree->Nodes()[0].Expanded);
  ASSERT_EQ(tree->Nodes().size(), 2u);
  EXPECT_EQ(tree->Nodes()[1].Parent, root);
  tree->Collapse(root);
  EXPECT_FALSE(tree->Nodes()[0].Expanded);
  tree->ExpandingFromWindow(root);  // the user opens it again: asked each time
  tree->ExpandedFromWindow(root, true);
  EXPECT_TRUE(tree->Nodes()[0].Expanded);
  EXPECT_EQ(opened, (std::vector<int>{0, 0}));
  tree->SetHasChildren(1, true);
  tree->Expand(7);  // no such node
  tree->ExpandingFromWindow(-1);
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_TRUE(tree->Nodes()[1].HasChildren);
}

}  // namespace
}  // namespace setupkit::forms
