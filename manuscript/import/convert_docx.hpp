// Word (DOCX) files into documents.
//
//   DOCX                                         document
//   body paragraph (w:p, direct child of body)   paragraph, or heading when its style or outline
//                                                level says so; tables and other blocks skipped
//   run (w:r) properties b / i / u                marks bold / italic / underline
//   w:t / w:tab / w:br / w:br type="page"         text / text "\t" / hardBreak / page-break flag
//   w:footnoteReference, w:endnoteReference,      footnoteReference id "docx-<kind>-<id>",
//   w:commentReference                            body the note's text, label by first
//                                                reference: 1, 2… per kind, comments C1, C2…
//   page-break flag / w:sectPr in w:pPr           pageBreak page / section after the paragraph
//
// Heading styles are recognised by name in English, Italian, French, German and Spanish
// ("Heading 2", "Titolo 2", "Titre 2", "Überschrift 2", "Encabezado 2") or by the style's
// outline level.
#pragma once

#include "base/result.hpp"
#include "manuscript/import/imported_document.hpp"

#include <string>
#include <string_view>

namespace wrendle::manuscript {

// Converts the bytes of a DOCX file. Fails with Invalid and a message for the author: the ZIP
// reader's refusals, "This DOCX file does not contain a document body.", "The DOCX XML could
// not be parsed.", "This DOCX file does not contain readable paragraphs.".
Result<ImportedDocument> convertDocx(std::string_view titleHint, std::string bytes);

} // namespace wrendle::manuscript
