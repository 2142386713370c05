#pragma once
// The licence and read-me documents: what kind of file a document is and the text it shows.
// Plain text is GBK unless a byte-order mark says UTF-8 or UTF-16; RTF is shown as it is; an HTML
// file is shown as its text, paragraph by paragraph.
#include <string>
#include <string_view>

#include "ui/Forms.h"

namespace setupkit {

enum class DocumentKind { Text, Rtf, Html };

// fileName: the document's path or name (its extension counts); bytes: its content.
DocumentKind DetectDocumentKind(std::string_view fileName, std::string_view bytes);

// Text bytes by their byte-order mark (dropped): UTF-8, UTF-16 LE or BE; without one, GBK.
// Bytes that are not valid in their encoding become U+FFFD.
std::u16string DecodeDocumentText(std::string_view bytes);

// The text of an HTML page: tags dropped (block tags end a line or a paragraph), runs of white
// space one space (except in pre), the content of script, style and title dropped, character
// references resolved.
std::u16string HtmlToText(std::u16string_view html);

// Puts the document into box.
void ShowDocument(forms::TRichEdit& box, std::string_view fileName, std::string_view bytes);

}  // namespace setupkit
