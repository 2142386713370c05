#pragma once
// The welcome, licence and read-me pages.
#include "engine/wizard/BasePageForm.h"

namespace setupkit {

// The settings of these pages, in their own sections.
inline constexpr char kKeyCompanyName[] = "\xB9\xAB\xCB\xBE\xC3\xFB\xB3\xC6";  // 公司名称
inline constexpr char kKeyWebLink[] = "\xCD\xF8\xD6\xB7\xC1\xB4\xBD\xD3";      // 网址链接
inline constexpr char kKeyLicenceFile[] = "\xD0\xAD\xD2\xE9\xCE\xC4\xBC\xFE";  // 协议文件
inline constexpr char kKeyReadmeFile[] = "\xCB\xB5\xC3\xF7\xCE\xC4\xBC\xFE";   // 说明文件

// The web link's colours: blue until the mouse has been over it, then brown.
inline constexpr uint32_t kWebLinkColor = 0xFF0000;         // RGB(0, 0, 255)
inline constexpr uint32_t kWebLinkVisitedColor = 0x004080;  // RGB(128, 64, 0)

// Welcome: the left 168 pixels are left free for the page picture.
class TfrmFirst : public TfrmBasePage {
 public:
  TfrmFirst(TFrmSetup& frame, const std::string& section);
  void InitPage() override;
  // Opens the web link, maximised.
  void Label5Click();
  void Label5MouseEnter();
  void Label5MouseLeave();
  forms::TLabel *Label6, *Label2, *Label3, *Label4, *Label5;
};

// A page that shows a document (licence or read-me) named by a setting of its section. The box
// takes the focus when the page is shown, so PgDn scrolls it as the page's text says.
class TfrmDocumentPage : public TfrmBasePage {
 public:
  void ActivatePage() override;
  forms::TPanel* DocumentPanel;
  forms::TRichEdit* RichEdit1;

 protected:
  TfrmDocumentPage(TFrmSetup& frame, const char* className, const std::string& section,
                   forms::TBounds panel, const char* panelName, const char* fileKey);
  // Picture, texts, then the document; a missing or unreadable file leaves the box empty.
  void InitDocumentPage();

 private:
  const char* FFileKey;
};

class TfrmProtect : public TfrmDocumentPage {
 public:
  TfrmProtect(TFrmSetup& frame, const std::string& section);
  void InitPage() override { InitDocumentPage(); }
  forms::TLabel *Label7, *Lb_Pro_Head, *Label6, *Label5;
};

class TfrmSoftDescription : public TfrmDocumentPage {
 public:
  TfrmSoftDescription(TFrmSetup& frame, const std::string& section);
  void InitPage() override { InitDocumentPage(); }
  forms::TLabel *Label8, *Label15, *Label16, *Label17;
};

}  // namespace setupkit
