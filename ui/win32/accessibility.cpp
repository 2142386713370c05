// What screen readers are told of a form: each window answers WM_GETOBJECT for its client area
// with the system's own accessible object for its class, wrapped so that what the form knows
// better comes from the form's state: the name of a box from the label that names it, the role
// of a link, the percentage of a progress bar, the rows of a list with their check marks, and the
// form itself as a dialog. Everything else (places, navigation, actions) is the system's.
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <memory>

#include "ui/win32/control_adapters.h"

namespace setupkit::forms {
namespace {

// oleacc.dll from the system folder, loaded when a screen reader first asks.
struct Oleacc {
  HRESULT(WINAPI* createStd)(HWND, LONG, REFIID, void**) = nullptr;
  LRESULT(WINAPI* lresultFromObject)(REFIID, WPARAM, LPUNKNOWN) = nullptr;
};

const Oleacc& OleaccFunctions() {
  static const Oleacc functions = [] {
    Oleacc f;
    if (HMODULE module = LoadLibraryExW(L"oleacc.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      f.createStd = reinterpret_cast<decltype(f.createStd)>(
          reinterpret_cast<void*>(GetProcAddress(module, "CreateStdAccessibleObject")));
      f.lresultFromObject = reinterpret_cast<decltype(f.lresultFromObject)>(
          reinterpret_cast<void*>(GetProcAddress(module, "LresultFromObject")));
    }
    return f;
  }();
  return functions;
}

// A caption as it is read: "&Next" is "Next", "&&" is "&".
std::wstring Spoken(const std::string& caption) {
  const std::wstring text = Wide(caption);
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

HRESULT Answer(const std::wstring& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), UINT(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

bool IsSelf(const VARIANT& id) { return id.vt == VT_I4 && id.lVal == CHILDID_SELF; }

// The list row a child id names (1 is the first), or -1.
int Row(const VARIANT& id, const TControl& control) {
  if (id.vt != VT_I4 || control.Kind() != TControlKind::ListView) return -1;
  const auto& rows = static_cast<const TListView&>(control).Items();
  return id.lVal >= 1 && size_t(id.lVal) <= rows.size() ? int(id.lVal - 1) : -1;
}

class AccessibleWindow final : public IAccessible {
 public:
  AccessibleWindow(std::shared_ptr<FormWindows*> form, HWND window, IAccessible* system)
      : form_(std::move(form)), window_(window), system_(system) {}
  ~AccessibleWindow() { system_->Release(); }
  AccessibleWindow(const AccessibleWindow&) = delete;
  AccessibleWindow& operator=(const AccessibleWindow&) = delete;

  // IUnknown. The children's enumeration and the window behind are the system object's; nothing
  // else of it is handed out (its IMarshal would send the system object in place of this one).
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    if (iid == __uuidof(IEnumVARIANT) || iid == __uuidof(IOleWindow))
      return system_->QueryInterface(iid, out);
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (!left) delete this;
    return left;
  }

  // IDispatch: as the system's object.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    return system_->GetTypeInfoCount(count);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return system_->GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override {
    return system_->GetIDsOfNames(iid, names, count, locale, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* error,
                                   UINT* argument) override {
    return system_->Invoke(id, iid, locale, flags, params, result, error, argument);
  }

  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return system_->get_accParent(parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    if (const TControl* list = Control(); list && list->Kind() == TControlKind::ListView) {
      if (!count) return E_POINTER;
      *count = LONG(static_cast<const TListView&>(*list).Items().size());
      return S_OK;
    }
    return system_->get_accChildCount(count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT id, IDispatch** child) override {
    if (const TControl* c = Control(); c && Row(id, *c) >= 0) {
      if (!child) return E_POINTER;
      *child = nullptr;
      return S_FALSE;  // a row is a simple element of the list
    }
    return system_->get_accChild(id, child);
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT id, BSTR* name) override {
    if (const TControl* c = Control()) {
      if (const int row = Row(id, *c); row >= 0)
        return Answer(Wide(static_cast<const TListView&>(*c).Items()[size_t(row)].Caption), name);
      if (IsSelf(id))
        if (const std::string* caption = NameOf(*c)) return Answer(Spoken(*caption), name);
    }
    return system_->get_accName(id, name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT id, BSTR* value) override {
    if (const TControl* c = Control(); c && IsSelf(id) && c->Kind() == TControlKind::ProgressBar) {
      const auto& bar = static_cast<const TProgressBar&>(*c);
      const int64_t range = int64_t(bar.Max()) - bar.Min();
      const int64_t percent = range > 0 ? (int64_t(bar.Position()) - bar.Min()) * 100 / range : 0;
      return Answer(std::to_wstring(percent) + L"%", value);
    }
    return system_->get_accValue(id, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT id, BSTR* text) override {
    return system_->get_accDescription(id, text);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT id, VARIANT* role) override {
    const TControl* c = Control();
    LONG ours = 0;
    if (c && Row(id, *c) >= 0) {
      ours = ROLE_SYSTEM_LISTITEM;
    } else if (IsSelf(id)) {
      if (!c && Form() && Form()->window == window_) {
        const TBorderStyle border = Form()->form->BorderStyle;
        if (border == TBorderStyle::Single || border == TBorderStyle::Dialog)
          ours = ROLE_SYSTEM_DIALOG;
      } else if (c) {
        ours = RoleOf(*c);
      }
    }
    if (!ours) return system_->get_accRole(id, role);
    if (!role) return E_POINTER;
    VariantInit(role);
    role->vt = VT_I4;
    role->lVal = ours;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT id, VARIANT* state) override {
    const TControl* c = Control();
    const int row = c ? Row(id, *c) : -1;
    if (row < 0) return system_->get_accState(id, state);
    if (!state) return E_POINTER;
    LONG bits = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
    const auto& list = static_cast<const TListView&>(*c);
    if (list.Checkboxes() && list.Items()[size_t(row)].Checked) bits |= STATE_SYSTEM_CHECKED;
    const LRESULT shown =
        SendMessageW(window_, LVM_GETITEMSTATE, WPARAM(row), LVIS_SELECTED | LVIS_FOCUSED);
    if (shown & LVIS_SELECTED) bits |= STATE_SYSTEM_SELECTED;
    if ((shown & LVIS_FOCUSED) && GetFocus() == window_) bits |= STATE_SYSTEM_FOCUSED;
    VariantInit(state);
    state->vt = VT_I4;
    state->lVal = bits;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT id, BSTR* help) override {
    return system_->get_accHelp(id, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT id, LONG* topic) override {
    return system_->get_accHelpTopic(file, id, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT id, BSTR* keys) override {
    return system_->get_accKeyboardShortcut(id, keys);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* id) override { return system_->get_accFocus(id); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* id) override {
    return system_->get_accSelection(id);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT id, BSTR* action) override {
    return system_->get_accDefaultAction(id, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT id) override {
    return system_->accSelect(flags, id);
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT id) override {
    const TControl* c = Control();
    const int row = c ? Row(id, *c) : -1;
    if (row < 0) return system_->accLocation(left, top, width, height, id);
    if (!left || !top || !width || !height) return E_POINTER;
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    if (!SendMessageW(window_, LVM_GETITEMRECT, WPARAM(row), LPARAM(&r))) return S_FALSE;
    MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&r), 2);
    *left = r.left;
    *top = r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return system_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* id) override {
    return system_->accHitTest(x, y, id);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT id) override {
    return system_->accDoDefaultAction(id);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT id, BSTR name) override {
    return system_->put_accName(id, name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT id, BSTR value) override {
    return system_->put_accValue(id, value);
  }

 private:
  // Null once the form's windows are gone: then all is the system's (which knows the window
  // is gone too).
  FormWindows* Form() const { return *form_; }
  const TControl* Control() const {
    FormWindows* w = Form();
    const FormWindows::Child* child = w ? ChildOf(*w, window_) : nullptr;
    return child ? child->control : nullptr;
  }
  // The text that names a control: its label's, or its own caption; null: the system's.
  static const std::string* NameOf(const TControl& control) {
    if (control.NamedBy()) return &control.NamedBy()->Caption();
    switch (control.Kind()) {
      case TControlKind::Label:
        return &static_cast<const TLabel&>(control).Caption();
      case TControlKind::Button:
        return &static_cast<const TButton&>(control).Caption();
      case TControlKind::CheckBox:
        return &static_cast<const TCheckBox&>(control).Caption();
      default:
        return nullptr;
    }
  }
  static LONG RoleOf(const TControl& control) {
    switch (control.Kind()) {
      case TControlKind::Label:
        return static_cast<const TLabel&>(control).Link ? ROLE_SYSTEM_LINK : ROLE_SYSTEM_STATICTEXT;
      case TControlKind::Button:
        return ROLE_SYSTEM_PUSHBUTTON;
      case TControlKind::CheckBox:
        return ROLE_SYSTEM_CHECKBUTTON;
      case TControlKind::ProgressBar:
        return ROLE_SYSTEM_PROGRESSBAR;
      case TControlKind::Edit:
      case TControlKind::Memo:
      case TControlKind::RichEdit:
        return ROLE_SYSTEM_TEXT;
      case TControlKind::ListView:
        return ROLE_SYSTEM_LIST;
      case TControlKind::TreeView:
        return ROLE_SYSTEM_OUTLINE;
      case TControlKind::ComboBox:
        return ROLE_SYSTEM_COMBOBOX;
      case TControlKind::Bevel:
        return ROLE_SYSTEM_SEPARATOR;
      default:
        return 0;  // the system's (a panel is a plain window)
    }
  }

  std::shared_ptr<FormWindows*> form_;
  HWND window_;
  IAccessible* system_;
  ULONG references_ = 1;
};

}  // namespace

LRESULT AccessibleObjectFor(FormWindows& w, HWND window, WPARAM wParam, LPARAM lParam) {
  const Oleacc& oleacc = OleaccFunctions();
  if (LONG(lParam) != OBJID_CLIENT || !oleacc.createStd || !oleacc.lresultFromObject) return 0;
  IAccessible* system = nullptr;
  if (FAILED(oleacc.createStd(window, OBJID_CLIENT, __uuidof(IAccessible),
                              reinterpret_cast<void**>(&system))) ||
      !system)
    return 0;
  auto* object = new AccessibleWindow(w.alive, window, system);
  const LRESULT result = oleacc.lresultFromObject(__uuidof(IAccessible), wParam, object);
  object->Release();
  return result;
}

}  // namespace setupkit::forms
