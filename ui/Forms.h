#pragma once
// Forms as portable objects: each window of the setup and the uninstaller is a TForm owning small
// control state objects by name. A Renderer turns that state into real windows (or none, in the
// native tests, where handlers are called directly and state is read back).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace setupkit::forms {

class TForm;

struct TBounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TBounds&) const = default;
};

struct TFont {
  std::string Name = "\xCB\xCE\xCC\xE5";  // 宋体
  int Height = 12;                        // character height in pixels
  uint32_t Color = 0;                     // 0x00BBGGRR
  bool Bold = false;
  bool Underline = false;
  bool operator==(const TFont&) const = default;
};

enum class TControlKind {
  Label,
  Button,
  ProgressBar,
  Image,
  Bevel,
  Edit,
  Memo,
  CheckBox,
  ListView,
  TreeView,
  ComboBox,
  PaintBox,
  Panel,
  Timer,
  RichEdit,
};

enum class TCursor { Default, HandPoint };

class TPanel;
class TLabel;

// An encoded picture file (JPEG, PNG or BMP), shared by whoever shows it; the renderer decodes it.
class TPicture {
 public:
  TPicture() = default;
  explicit TPicture(std::vector<uint8_t> file)
      : FFile(std::make_shared<const std::vector<uint8_t>>(std::move(file))) {}
  bool Empty() const { return !FFile || FFile->empty(); }
  const std::vector<uint8_t>& File() const;
  // The same for every copy of one picture, so renderers can keep what they decoded.
  const void* Identity() const { return FFile.get(); }
  bool operator==(const TPicture& other) const { return FFile == other.FFile; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> FFile;
};

// Where a paint box's handler draws; coordinates are the paint box's own.
class TCanvas {
 public:
  virtual ~TCanvas() = default;
  virtual void Draw(int x, int y, const TPicture& picture) = 0;  // unscaled
  virtual void StretchDraw(const TBounds& area, const TPicture& picture) = 0;
  virtual void FillRect(const TBounds& area, uint32_t color) = 0;  // 0x00BBGGRR
};

// Modal results as the forms use them.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

class TControl {
 public:
  TControl(TForm& owner, TControlKind kind, std::string name, TBounds bounds);
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  TForm& Owner() const { return FOwner; }
  TControlKind Kind() const { return FKind; }
  const std::string& Name() const { return FName; }

  // Within the parent panel, or the form when there is none.
  const TBounds& Bounds() const { return FBounds; }
  void SetBounds(const TBounds& bounds);
  // Within the form's client area, whatever panels lie between.
  TBounds FormBounds() const;
  // A panel holds the control; set before the form is shown, to a panel added before it.
  TPanel* Parent() const { return FParent; }
  void SetParent(TPanel* parent) { FParent = parent; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and so is every panel holding it.
  bool Showing() const;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor cursor) { FCursor = cursor; }
  // Pages keep the interface-text id of the control here.
  const std::string& Hint() const { return FHint; }
  void SetHint(std::string hint) { FHint = std::move(hint); }
  // The place in the Tab sequence among the controls of the same parent, lowest first; -1 (the
  // default) follows the numbered ones in creation order. Read when the form is shown.
  int TabOrder() const { return FTabOrder; }
  void SetTabOrder(int order) { FTabOrder = order; }
  // Gives the control the keyboard focus, when its form is shown.
  void SetFocus();
  // The label that names the control for screen readers, as the text beside a box names it for
  // the eye; null: the control's own text names it.
  const TLabel* NamedBy() const { return FNamedBy; }
  void SetNamedBy(const TLabel* label) { FNamedBy = label; }

 protected:
  // Tells the renderer the state changed.
  void Changed();

 private:
  TForm& FOwner;
  TControlKind FKind;
  std::string FName;
  TBounds FBounds;
  TPanel* FParent = nullptr;
  bool FVisible = true;
  bool FEnabled = true;
  TCursor FCursor = TCursor::Default;
  std::string FHint;
  int FTabOrder = -1;
  const TLabel* FNamedBy = nullptr;
};

class TLabel : public TControl {
 public:
  TLabel(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::Label, std::move(name), bounds) {}
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string caption);
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& font);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool transparent);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool wrap);
  // A label with any of these (or a cursor of its own) takes the mouse; others let it through.
  std::function<void()> OnClick;
  // A link: the keyboard reaches it too (Tab), and Enter or Space clicks it.
  bool Link = false;
  std::function<void()> OnMouseEnter;
  std::function<void()> OnMouseLeave;
  void Click();

 private:
  std::string FCaption;
  TFont FFont;
  bool FTransparent = false;
  bool FWordWrap = false;
};

class TButton : public TControl {
 public:
  TButton(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::Button, std::move(name), bounds) {}
  // "&N" in the caption makes Alt+N press the button.
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string caption);
  // Enter presses the default button (unless another button has the focus), Esc the cancel one.
  bool Default = false;
  bool Cancel = false;
  std::function<void()> OnClick;
  // What a user's click does: nothing on a disabled or hidden button.
  void Click();

 private:
  std::string FCaption;
};

class TProgressBar : public TControl {
 public:
  TProgressBar(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::ProgressBar, std::move(name), bounds) {}
  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int Position() const { return FPosition; }
  void SetMax(int max);
  // Kept within Min..Max, as the control keeps it.
  void SetPosition(int position);
  // 64-bit byte counts: the total is the maximum while it fits the control's range, else both
  // are scaled down alike. Negative counts are 0; done beyond total shows a full bar.
  void SetProgress(int64_t done, int64_t total);

 private:
  int FMin = 0, FMax = 100, FPosition = 0;
};

// A picture: a bitmap resource of the renderer's module, or a picture file (JPEG, PNG, BMP).
// Drawn at its own size from the top left, or stretched over the bounds.
class TImage : public TControl {
 public:
  TImage(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::Image, std::move(name), bounds) {}
  int ResourceId() const { return FResourceId; }
  void SetResourceId(int id);
  const TPicture& Picture() const { return FPicture; }
  void SetPicture(TPicture picture);
  bool Stretch() const { return FStretch; }
  void SetStretch(bool stretch);

 private:
  int FResourceId = 0;
  TPicture FPicture;
  bool FStretch = false;
};

// A separator line along the top of its bounds.
class TBevel : public TControl {
 public:
  TBevel(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::Bevel, std::move(name), bounds) {}
};

// A one-line edit box. Setting the text from code runs OnChange as typing does.
class TEdit : public TControl {
 public:
  TEdit(TForm& owner, std::string name, TBounds bounds)
      : TEdit(owner, TControlKind::Edit, std::move(name), bounds) {}
  const std::string& Text() const { return FText; }
  void SetText(std::string text);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly);
  std::function<void()> OnChange;
  // The renderer's report of what the user typed: the state follows, the window is left alone.
  void TextFromWindow(std::string text);

 protected:
  TEdit(TForm& owner, TControlKind kind, std::string name, TBounds bounds)
      : TControl(owner, kind, std::move(name), bounds) {}

 private:
  std::string FText;
  bool FReadOnly = false;
};

// A multi-line edit box with a vertical scroll bar. Each added line ends in CR LF, so an empty
// first line still counts.
class TMemo : public TEdit {
 public:
  TMemo(TForm& owner, std::string name, TBounds bounds)
      : TEdit(owner, TControlKind::Memo, std::move(name), bounds) {}
  void AddLine(const std::string& line);
  void Clear() { SetText({}); }
};

// Setting Checked from code runs OnClick when it changes, as a user's click does.
class TCheckBox : public TControl {
 public:
  TCheckBox(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::CheckBox, std::move(name), bounds) {}
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string caption);
  bool Checked() const { return FChecked; }
  void SetChecked(bool checked);
  std::function<void()> OnClick;
  // What a user's click does: toggles, unless disabled or hidden.
  void Click();
  // The renderer's report of the box the user toggled.
  void CheckedFromWindow(bool checked);

 private:
  std::string FCaption;
  bool FChecked = false;
};

struct TListColumn {
  std::string Caption;
  int Width = 50;
};

struct TListItem {
  std::string Caption;
  std::vector<std::string> SubItems;  // kept even where no column shows them
  bool Checked = false;
};

// A list in report style, optionally with a check box in each row.
class TListView : public TControl {
 public:
  TListView(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::ListView, std::move(name), bounds) {}
  const std::vector<TListColumn>& Columns() const { return FColumns; }
  void AddColumn(std::string caption, int width);
  bool ShowColumnHeaders() const { return FShowColumnHeaders; }
  void SetShowColumnHeaders(bool show);
  bool Checkboxes() const { return FCheckboxes; }
  void SetCheckboxes(bool checkboxes);
  const std::vector<TListItem>& Items() const { return FItems; }
  size_t AddItem(std::string caption, std::vector<std::string> subItems = {});
  void Clear();
  // Runs OnChange when the mark changes; an index past the end changes nothing.
  void SetChecked(size_t index, bool checked);
  std::function<void(size_t index)> OnChange;
  void CheckedFromWindow(size_t index, bool checked);
  // Changes with every change but the check marks, so a renderer keeps its rows (focus and
  // scroll place with them) while only marks change.
  uint64_t RowsVersion() const { return FRowsVersion; }

 private:
  void RowsChanged();
  std::vector<TListColumn> FColumns;
  std::vector<TListItem> FItems;
  uint64_t FRowsVersion = 1;  // a window made for the list starts at 0
  bool FShowColumnHeaders = true;
  bool FCheckboxes = false;
};

struct TTreeNode {
  int Parent = -1;  // -1: a root
  std::string Text;
  // Shows an expand button before any child exists, so children can be added as it opens.
  bool HasChildren = false;
  bool Expanded = false;
};

// A tree of texts; nodes are numbered in the order they are added, parents first.
class TTreeView : public TControl {
 public:
  TTreeView(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::TreeView, std::move(name), bounds) {}
  const std::vector<TTreeNode>& Nodes() const { return FNodes; }
  // -1 when parent names no node yet.
  int AddNode(int parent, std::string text, bool hasChildren = false);
  void SetHasChildren(int node, bool hasChildren);
  void Clear();
  int Selected() const { return FSelected; }
  // Runs OnChange when the selection moves; -1 selects nothing.
  void Select(int node);
  std::function<void()> OnChange;
  void SelectedFromWindow(int node);
  // Opens the node as a user's click does: OnExpanding first, so it can add the children.
  void Expand(int node);
  void Collapse(int node);
  // Runs before a node opens, each time.
  std::function<void(int node)> OnExpanding;
  // The renderer's reports: a node is about to open; a node opened or closed.
  void ExpandingFromWindow(int node);
  void ExpandedFromWindow(int node, bool expanded);

 private:
  std::vector<TTreeNode> FNodes;
  int FSelected = -1;
};

// A drop-down list to pick one of its items from.
class TComboBox : public TControl {
 public:
  TComboBox(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::ComboBox, std::move(name), bounds) {}
  const std::vector<std::string>& Items() const { return FItems; }
  void AddItem(std::string item);
  void Clear();
  int ItemIndex() const { return FItemIndex; }
  // Runs OnChange when it changes; an index outside the items selects nothing (-1).
  void SetItemIndex(int index);
  // The selected item, empty when none is.
  std::string Text() const;
  std::function<void()> OnChange;
  void ItemIndexFromWindow(int index);

 private:
  std::vector<std::string> FItems;
  int FItemIndex = -1;
};

// Painted by its handler, beneath every windowed control (see-through labels show it).
class TPaintBox : public TControl {
 public:
  TPaintBox(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::PaintBox, std::move(name), bounds) {}
  std::function<void(TCanvas&)> OnPaint;
  // Asks the renderer to paint it again.
  void Invalidate() { Changed(); }
  void Paint(TCanvas& canvas) {
    if (OnPaint) OnPaint(canvas);
  }
};

enum class TBevelStyle { None, Lowered, Raised };

// Holds controls (see TControl::SetParent). It shows what the form paints beneath it.
class TPanel : public TControl {
 public:
  TPanel(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::Panel, std::move(name), bounds) {}
  TBevelStyle Bevel() const { return FBevel; }
  void SetBevel(TBevelStyle bevel);

 private:
  TBevelStyle FBevel = TBevelStyle::None;
};

// Runs OnTimer every Interval milliseconds while enabled and the form is shown.
class TTimer : public TControl {
 public:
  TTimer(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::Timer, std::move(name), bounds) {}
  int Interval() const { return FInterval; }
  void SetInterval(int milliseconds);
  std::function<void()> OnTimer;
  // What the renderer calls when the interval has passed.
  void Tick();

 private:
  int FInterval = 1000;
};

// A read-only document box that scrolls (PgDn, PgUp, the wheel): plain text or RTF.
class TRichEdit : public TControl {
 public:
  enum class TFormat { Text, Rtf };
  TRichEdit(TForm& owner, std::string name, TBounds bounds)
      : TControl(owner, TControlKind::RichEdit, std::move(name), bounds) {}
  TFormat Format() const { return FFormat; }
  // The document shown, when it is plain text.
  const std::u16string& Text() const { return FText; }
  // The document shown, when it is RTF: its bytes as the file holds them.
  const std::string& Rtf() const { return FRtf; }
  void SetText(std::u16string text);
  void SetRtf(std::string rtf);
  void Clear() { SetText({}); }
  bool Empty() const { return FText.empty() && FRtf.empty(); }
  // Counts the changes of the document, so a renderer loads each one once.
  unsigned Version() const { return FVersion; }

 private:
  TFormat FFormat = TFormat::Text;
  std::u16string FText;
  std::string FRtf;
  unsigned FVersion = 0;
};

// What shows a form. Every call comes from the form; the renderer calls the handlers back.
class Renderer {
 public:
  virtual ~Renderer() = default;
  // Runs until the form's ModalResult is set; returns it.
  virtual int ShowModal(TForm& form) = 0;
  virtual void FormChanged(TForm& form) = 0;
  virtual void ControlChanged(TControl& control) = 0;
  // Lets pending window messages through while a long task runs.
  virtual void ProcessMessages() = 0;
  // A form shown without a loop of its own; the program's loop (or another form's) serves it.
  virtual void ShowForm(TForm& form) = 0;
  virtual void HideForm(TForm& form) = 0;
  // The form goes away: forget every window of it.
  virtual void FormDestroyed(TForm& form) = 0;
  // The control takes the keyboard focus; nothing when its form is not shown.
  virtual void FocusControl(TControl&) {}
};

enum class TBorderStyle { None, Single, Dialog, Sizeable };

// Where a form's window goes when it is made.
enum class TFormPosition {
  ScreenCenter,
  // The window covers the desktop's work area; the form learns its client size (OnResize).
  WorkArea,
};

class TForm {
 public:
  // className names the window class, so tools can find the window.
  TForm(Renderer& renderer, std::string className, int clientWidth, int clientHeight);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  Renderer& GetRenderer() const { return FRenderer; }
  const std::string& ClassName() const { return FClassName; }
  int ClientWidth() const { return FClientWidth; }
  int ClientHeight() const { return FClientHeight; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string caption);
  TBorderStyle BorderStyle = TBorderStyle::Single;
  TFormPosition Position = TFormPosition::ScreenCenter;
  bool MinimizeBox = false;
  TFont Font;
  // The renderer's icon handle for the window (an HICON on Windows); 0 keeps the class's.
  uintptr_t Icon = 0;

  // Controls in creation order, which is also the drawing order (first is bottom-most).
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return FControls; }
  TControl* FindControl(const std::string& name) const;
  template <typename T, typename... Args>
  T* Add(std::string name, TBounds bounds, Args&&... args) {
    auto control = std::make_unique<T>(*this, std::move(name), bounds, std::forward<Args>(args)...);
    T* raw = control.get();
    FControls.push_back(std::move(control));
    return raw;
  }

  int ModalResult() const { return FModalResult; }
  void SetModalResult(int result) { FModalResult = result; }
  int ShowModal();
  // Shown without a modal loop, until Hide or the form's end.
  void Show();
  void Hide();
  bool Visible() const { return FVisible; }
  // The renderer's report of the client area its window got (a sizeable or work-area form).
  void ClientSizeFromWindow(int width, int height);
  std::function<void()> OnResize;
  // Asks OnCloseQuery; when it agrees, ends the modal loop with mrCancel.
  void Close();
  std::function<bool()> OnCloseQuery;
  // Runs once the form is on screen, inside ShowModal.
  std::function<void()> OnShow;
  void ProcessMessages() { FRenderer.ProcessMessages(); }

 private:
  Renderer& FRenderer;
  std::string FClassName;
  int FClientWidth, FClientHeight;
  std::string FCaption;
  std::vector<std::unique_ptr<TControl>> FControls;
  int FModalResult = mrNone;
  bool FVisible = false;
};

// No windows at all: ShowModal runs OnShow (a test's stand-in for the user) and returns the
// modal result; everything else is counted.
class NullRenderer : public Renderer {
 public:
  std::function<void(TForm&)> OnShow;
  int ShowCount = 0;
  int ProcessMessagesCount = 0;
  // Runs once from inside the next ProcessMessages, as a message arriving during a long task.
  std::function<void()> DuringProcessMessages;

  int ShowModal(TForm& form) override;
  void FormChanged(TForm&) override {}
  void ControlChanged(TControl&) override {}
  void ProcessMessages() override;
  void ShowForm(TForm&) override { ++ShownCount; }
  void HideForm(TForm&) override {}
  // Forms shown without a loop.
  int ShownCount = 0;
  void FormDestroyed(TForm&) override {}
  // The control last given the focus.
  const TControl* Focused = nullptr;
  void FocusControl(TControl& control) override { Focused = &control; }
};

// Replaces each "%s" with the argument and "%%" with "%", as the forms format their texts.
std::string FormatText(const std::string& pattern, const std::string& argument);

}  // namespace setupkit::forms
