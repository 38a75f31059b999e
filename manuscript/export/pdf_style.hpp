// The PDF's look: the three built-in presets, the page options the author picks beside them,
// and the style override (typography, paragraph and headings) edited in the export dialog.
//
// Lengths are CSS-style texts: "12pt", "25mm", "1.35em", "0"; a line height may also be a bare
// multiple of the font size ("1.5"). Override JSON, every key optional, every value checked:
//
//   { "typography": { fontFamily, fontSize, lineHeight, textAlign, hyphenation },
//     "paragraph":  { firstLineIndent, marginTop, marginBottom, firstAfterHeadingIndent },
//     "headings":   { "h1".."h6": { fontSize, lineHeight, fontWeight, fontStyle, textAlign,
//                                   textTransform, marginTop, marginBottom, pageBreakBefore,
//                                   pageBreakAfter } } }
#pragma once

#include "base/result.hpp"

#include <array>
#include <string>
#include <string_view>

namespace wrendle::manuscript {

enum class LengthUnit { Pt, Em, Multiple };

struct Length {
  double amount = 0;
  LengthUnit unit = LengthUnit::Pt;

  // Points, with em and bare multiples taken relative to `fontSizePt`.
  double points(double fontSizePt) const {
    return unit == LengthUnit::Pt ? amount : amount * fontSizePt;
  }
};

// Parses "12pt", "25mm", "1in", "16px", "1.35em", "0"; a bare number only when `allowMultiple`.
// Fails with Invalid naming `field` when the text is not such a length or lies outside
// [0, maxPoints] (em counted at 12pt).
Result<Length> parseLength(std::string_view text, std::string_view field, double maxPoints,
                           bool allowMultiple = false);

enum class Align { Left, Center, Right, Justify };
enum class PageSize { A4, Letter, Digest };
enum class PageNumbers { None, FooterCenter, FooterOuter };

struct HeadingStyle {
  Length fontSize, lineHeight;
  bool bold = false;
  bool italic = false;
  Align align = Align::Left;
  bool uppercase = false;
  Length marginTop, marginBottom;
  bool pageBreakBefore = false;
  bool pageBreakAfter = false;
};

struct PdfStylePreset {
  std::string id, name, description;
  // Page.
  PageSize size = PageSize::A4;
  Length marginTop, marginBottom, marginInner, marginOuter;
  bool twoSided = false;
  PageNumbers pageNumbers = PageNumbers::FooterCenter;
  // Typography.
  std::string fontFamily; // CSS family list: Georgia, "Times New Roman", Times, serif
  Length fontSize, lineHeight;
  Align textAlign = Align::Left;
  bool hyphenation = false;
  std::array<HeadingStyle, 6> headings;
  // Paragraph.
  Length firstLineIndent, paragraphMarginTop, paragraphMarginBottom;
  bool firstAfterHeadingIndent = false;
  // Scene break (a section break in the text).
  std::string sceneBreak;
  Length sceneBreakMarginTop, sceneBreakMarginBottom;
  // Page number.
  Length pageNumberSize;
  std::string pageNumberColor; // "#777777"
};

// The preset with this id; an unknown id gives `reading-copy`.
const PdfStylePreset& pdfPreset(std::string_view id);
bool isPdfPresetId(std::string_view id);

// Applies a style override (JSON text, layout above) to `style`. Fails with Invalid naming the
// first bad field; on failure `style` is unchanged.
Result<void> applyStyleOverride(PdfStylePreset& style, std::string_view overrideJson);

Result<PageSize> parsePageSize(std::string_view text);       // a4, letter, digest
Result<PageNumbers> parsePageNumbers(std::string_view text); // none, footer-center, footer-outer

// Width and height in points.
struct PageDimensions {
  double width, height;
};
PageDimensions pageDimensions(PageSize size);

struct PdfOptions {
  PdfStylePreset style = pdfPreset("manuscript");
  PageSize pageSize = PageSize::A4;
  PageNumbers pageNumbers = PageNumbers::FooterCenter;
  bool showFirstPageNumber = false;
};

// Whether page `number` (1-based) carries its number: the renderer draws it there and the
// export check skips it there, and nowhere else.
bool showsPageNumber(const PdfOptions& options, int number);

} // namespace wrendle::manuscript
