#pragma once
// A small automation driver: finds windows and the named controls of our forms from outside, clicks
// buttons, types and reads texts the way a user's tools would, through window messages only, and
// takes pictures of windows. The windriver program is this header behind a command line.
// Users of Capture and Encode link gdi32, ole32 and windowscodecs; users of Spoken oleacc and
// oleaut32.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <oleacc.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace setupkit::automation {

struct WindowSearch {
  const wchar_t* className;
  DWORD pid;
  HWND found;
};

// Named functions, not lambdas: callbacks are stdcall on i686.
inline BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* s = reinterpret_cast<WindowSearch*>(param);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (lstrcmpW(name, s->className) == 0 && (!s->pid || owner == s->pid) &&
      IsWindowVisible(window)) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

// The top-level window of the class in process pid (0: any process), waiting up to timeoutMs.
inline HWND WaitForWindow(const wchar_t* className, DWORD pid, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    WindowSearch search{className, pid, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return nullptr;
}

struct ControlSearch {
  const std::wstring* name;
  HWND found;
};

inline BOOL CALLBACK MatchControl(HWND child, LPARAM param) {
  auto* s = reinterpret_cast<ControlSearch*>(param);
  const auto atom = ATOM(reinterpret_cast<uintptr_t>(GetPropW(child, L"setupkit.Name")));
  wchar_t atomName[128] = {};
  if (atom && GlobalGetAtomNameW(atom, atomName, 128) && *s->name == atomName) {
    s->found = child;
    return FALSE;
  }
  return TRUE;
}

// The child whose "setupkit.Name" property names the control.
inline HWND FindControl(HWND form, const std::wstring& name) {
  ControlSearch search{&name, nullptr};
  EnumChildWindows(form, MatchControl, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline std::wstring Text(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(size_t(length) + 1, L'\0');
  const LRESULT got = SendMessageW(window, WM_GETTEXT, WPARAM(text.size()), LPARAM(text.data()));
  text.resize(size_t(got));
  return text;
}

inline BOOL CALLBACK CollectText(HWND child, LPARAM param) {
  reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(Text(child));
  return TRUE;
}

// The texts of every child, for message boxes, whose static's name is not ours to know.
inline std::vector<std::wstring> ChildTexts(HWND window) {
  std::vector<std::wstring> texts;
  EnumChildWindows(window, CollectText, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// Position and size within the parent's client area.
inline RECT ClientBounds(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A click that does not wait for the handler, which may itself show a modal box.
inline void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

struct TitleSearch {
  const std::wstring* title;
  HWND found;
};

inline BOOL CALLBACK MatchTitle(HWND window, LPARAM param) {
  auto* s = reinterpret_cast<TitleSearch*>(param);
  if (IsWindowVisible(window) && Text(window) == *s->title) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

// The visible top-level window titled title, of any process, waiting up to timeoutMs.
inline HWND WaitForTitle(const std::wstring& title, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    TitleSearch search{&title, nullptr};
    EnumWindows(MatchTitle, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return nullptr;
}

inline std::wstring ClassName(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// The "setupkit.Name" of one of our controls; empty for other windows.
inline std::wstring ControlName(HWND window) {
  const auto atom = ATOM(reinterpret_cast<uintptr_t>(GetPropW(window, L"setupkit.Name")));
  wchar_t name[128] = {};
  return atom && GlobalGetAtomNameW(atom, name, 128) ? name : L"";
}

// What a user's tool sees of a control.
struct ChildInfo {
  HWND window;
  std::wstring name, className, text;
  RECT bounds;  // within the top-level window's client area
  bool enabled, visible;
};

inline BOOL CALLBACK CollectWindow(HWND child, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
  return TRUE;
}

// Every control of top, those on panels included, in window order.
inline std::vector<ChildInfo> Children(HWND top) {
  std::vector<HWND> windows;
  EnumChildWindows(top, CollectWindow, reinterpret_cast<LPARAM>(&windows));
  std::vector<ChildInfo> children;
  for (HWND w : windows) {
    RECT r;
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&r), 2);
    children.push_back({w, ControlName(w), ClassName(w), Text(w), r, IsWindowEnabled(w) != FALSE,
                        IsWindowVisible(w) != FALSE});
  }
  return children;
}

// A caption as the user reads it: "&Next" is "Next", "&&" is "&".
inline std::wstring WithoutMnemonic(const std::wstring& caption) {
  std::wstring out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == L'&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

// The button of top captioned caption, written with or without its "&".
inline HWND FindButton(HWND top, const std::wstring& caption) {
  const std::wstring wanted = WithoutMnemonic(caption);
  for (const ChildInfo& c : Children(top)) {
    if (lstrcmpiW(c.className.c_str(), L"Button") != 0) continue;
    const std::wstring shown = WithoutMnemonic(c.text);
    if (shown == wanted) return c.window;
  }
  return nullptr;
}

// A control of top by its "setupkit.Name", or "Class#n" for the n-th (from 1) of a class.
inline HWND FindControlBy(HWND top, const std::wstring& which) {
  if (HWND named = FindControl(top, which)) return named;
  const size_t hash = which.rfind(L'#');
  if (hash == std::wstring::npos) return nullptr;
  const std::wstring className = which.substr(0, hash);
  int n = _wtoi(which.c_str() + hash + 1);
  for (const ChildInfo& c : Children(top))
    if (lstrcmpiW(c.className.c_str(), className.c_str()) == 0 && --n == 0) return c.window;
  return nullptr;
}

// Types text into an edit box as keystrokes would, replacing what it held.
inline void Type(HWND edit, const std::wstring& text) {
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, WM_CHAR, VK_BACK, 0);
  for (wchar_t c : text) SendMessageW(edit, WM_CHAR, WPARAM(c), 1);
}

// Tree views, as a user's tool reads them: an item's text lives in the tree's process, so it
// is asked for into memory borrowed there.
inline std::wstring TreeItemText(HWND tree, HTREEITEM item) {
  DWORD pid = 0;
  GetWindowThreadProcessId(tree, &pid);
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!process) return {};
  constexpr size_t kChars = 260;
  auto* remote = static_cast<uint8_t*>(VirtualAllocEx(
      process, nullptr, sizeof(TVITEMW) + kChars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
  std::wstring text;
  if (remote) {
    TVITEMW query{};
    query.mask = TVIF_TEXT | TVIF_HANDLE;
    query.hItem = item;
    query.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(TVITEMW));
    query.cchTextMax = int(kChars);
    wchar_t buffer[kChars] = {};
    if (WriteProcessMemory(process, remote, &query, sizeof query, nullptr) &&
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote)) &&
        ReadProcessMemory(process, remote + sizeof(TVITEMW), buffer, sizeof buffer - 2, nullptr))
      text = buffer;
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return text;
}

// The children of item (null: the roots), in order.
inline std::vector<HTREEITEM> TreeChildren(HWND tree, HTREEITEM item) {
  std::vector<HTREEITEM> items;
  auto next = [tree](UINT which, HTREEITEM from) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, which, reinterpret_cast<LPARAM>(from)));
  };
  for (HTREEITEM child = item ? next(TVGN_CHILD, item) : next(TVGN_ROOT, nullptr); child;
       child = next(TVGN_NEXT, child))
    items.push_back(child);
  return items;
}

// Selects item as a click would (the tree tells its owner), and opens it as the Right arrow
// key does, so a tree that fills as it opens gets the chance.
inline void SelectTreeItem(HWND tree, HTREEITEM item) {
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}
inline void OpenTreeItem(HWND tree, HTREEITEM item) {
  SelectTreeItem(tree, item);
  PostMessageW(tree, WM_KEYDOWN, VK_RIGHT, 0);
}

// The window that has the keyboard focus in the thread of top; null when none has.
inline HWND Focus(HWND top) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info) ? info.hwndFocus : nullptr;
}

// Presses a key (VK_RETURN, VK_ESCAPE, ...) as the keyboard would: to the control of top's
// thread that has the focus, else to top.
inline void PressKey(HWND top, UINT key) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  HWND target = top;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info) && info.hwndFocus)
    target = info.hwndFocus;
  PostMessageW(target, WM_KEYDOWN, key, 1);
  PostMessageW(target, WM_KEYUP, key, LPARAM(0xC0000001));
}

// What a screen reader is told of a window (its client area), or of one of its elements (child:
// 1 is the first), through the accessibility interface. COM must be started on the thread.
struct SpokenInfo {
  bool answered = false;
  std::wstring name, value;
  long role = 0, state = 0;
  long children = 0;
};

inline SpokenInfo Spoken(HWND window, long child = CHILDID_SELF) {
  SpokenInfo spoken;
  IAccessible* object = nullptr;
  if (FAILED(AccessibleObjectFromWindow(window, OBJID_CLIENT, __uuidof(IAccessible),
                                        reinterpret_cast<void**>(&object))) ||
      !object)
    return spoken;
  spoken.answered = true;
  VARIANT id;
  VariantInit(&id);
  id.vt = VT_I4;
  id.lVal = child;
  BSTR text = nullptr;
  if (SUCCEEDED(object->get_accName(id, &text)) && text) spoken.name = text;
  SysFreeString(text);
  text = nullptr;
  if (SUCCEEDED(object->get_accValue(id, &text)) && text) spoken.value = text;
  SysFreeString(text);
  VARIANT result;
  VariantInit(&result);
  if (SUCCEEDED(object->get_accRole(id, &result)) && result.vt == VT_I4) spoken.role = result.lVal;
  VariantClear(&result);
  if (SUCCEEDED(object->get_accState(id, &result)) && result.vt == VT_I4)
    spoken.state = result.lVal;
  VariantClear(&result);
  if (child == CHILDID_SELF) object->get_accChildCount(&spoken.children);
  object->Release();
  return spoken;
}

// A picture of a window: 32-bit BGRA pixels, rows top-down.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> bgra;
  COLORREF At(int x, int y) const {
    const uint32_t p = bgra[size_t(y) * size_t(width) + size_t(x)];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
};

// The whole window, frame included, as it is drawn now.
inline Pixels Capture(HWND window) {
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT r;
  GetWindowRect(window, &r);
  Pixels pixels;
  pixels.width = r.right - r.left;
  pixels.height = r.bottom - r.top;
  if (pixels.width <= 0 || pixels.height <= 0) return {};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = pixels.width;
  info.bmiHeader.biHeight = -pixels.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC source = GetWindowDC(window);
  HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(source);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, pixels.width, pixels.height, source, 0, 0, SRCCOPY);
  GdiFlush();
  pixels.bgra.assign(static_cast<uint32_t*>(bits),
                     static_cast<uint32_t*>(bits) + size_t(pixels.width) * pixels.height);
  for (uint32_t& p : pixels.bgra) p |= 0xFF000000u;  // opaque: the screen has no alpha
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  ReleaseDC(window, source);
  return pixels;
}

// The pixels as a picture file in WIC's container format (GUID_ContainerFormatPng, ...Jpeg,
// ...Bmp); empty on failure. COM must be started on the thread.
inline std::vector<uint8_t> Encode(const Pixels& pixels, REFGUID container) {
  Microsoft::WRL::ComPtr<IWICImagingFactory> factory;
  Microsoft::WRL::ComPtr<IStream> stream;
  Microsoft::WRL::ComPtr<IWICBitmapEncoder> encoder;
  Microsoft::WRL::ComPtr<IWICBitmapFrameEncode> frame;
  Microsoft::WRL::ComPtr<IPropertyBag2> options;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  const UINT stride = UINT(pixels.width) * 4;
  if (pixels.bgra.empty() ||
      FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&factory))) ||
      FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) ||
      FAILED(factory->CreateEncoder(container, nullptr, &encoder)) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(&frame, &options)) ||
      FAILED(frame->Initialize(options.Get())) ||
      FAILED(frame->SetSize(UINT(pixels.width), UINT(pixels.height))) ||
      FAILED(frame->SetPixelFormat(&format)))
    return {};
  Microsoft::WRL::ComPtr<IWICBitmap> source;
  const WICPixelFormatGUID given = GUID_WICPixelFormat32bppBGRA;
  if (FAILED(factory->CreateBitmapFromMemory(
          UINT(pixels.width), UINT(pixels.height), given, stride, stride * UINT(pixels.height),
          const_cast<BYTE*>(reinterpret_cast<const BYTE*>(pixels.bgra.data())), &source)) ||
      FAILED(frame->WriteSource(source.Get(), nullptr)) || FAILED(frame->Commit()) ||
      FAILED(encoder->Commit()))
    return {};
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return {};
  std::vector<uint8_t> file(size_t(stat.cbSize.QuadPart));
  LARGE_INTEGER start{};
  ULONG read = 0;
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) ||
      FAILED(stream->Read(file.data(), ULONG(file.size()), &read)) || read != file.size())
    return {};
  return file;
}

inline bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

// A PNG picture of the window as it is drawn now.
inline bool SaveScreenshot(HWND window, const std::wstring& path) {
  const std::vector<uint8_t> png = Encode(Capture(window), GUID_ContainerFormatPng);
  return !png.empty() && WriteFileBytes(path, png);
}

}  // namespace setupkit::automation
