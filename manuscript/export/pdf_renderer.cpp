// PDF: Pango lays out each block once at the text width; the typesetter then places the
// block's lines one by one on Cairo's PDF surface, moving to a new page when the next line and
// the footnotes it references no longer fit above the bottom margin.
//
// Phases per block: style (heading, paragraph, list item, quote, code) -> inline text with
// attributes and soft hyphens -> Pango layout -> line placement with footnotes -> at the end of
// each page: footnotes under a short rule, then the page number.
#include "manuscript/export/hyphenator.hpp"
#include "manuscript/export/renderers.hpp"

#include <algorithm>
#include <cairo-pdf.h>
#include <cmath>
#include <memory>
#include <pango/pangocairo.h>
#include <set>

namespace wrendle::manuscript {
namespace {

using content::MarkType;
using content::Node;
using content::NodeType;

constexpr double kFootnoteScale = 0.8;      // footnote text against body text
constexpr double kFootnoteLineFactor = 1.3; // footnote line height against its font size
constexpr double kFootnoteGapPt = 3;        // between two footnotes
constexpr double kFootnoteRuleSpacePt = 12; // above the first footnote of a page, rule inside
constexpr double kReferenceScale = 0.7;     // footnote reference numbers in the text
constexpr double kCodeScale = 0.9;
constexpr double kListIndentEm = 1.6;
constexpr double kQuoteIndentEm = 2.0;
constexpr double kRuleSpacePt = 12;

struct GObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;
using ContextPtr = std::unique_ptr<PangoContext, GObjectUnref>;

struct FontDescriptionFree {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using FontPtr = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

// Georgia, "Times New Roman", Times, serif -> Georgia,Times New Roman,Times,serif: Pango takes
// the list as it is and fontconfig falls back through it to the generic family.
std::string pangoFamilies(std::string_view css) {
  std::string out;
  std::string name;
  auto flush = [&] {
    auto b = name.find_first_not_of(' ');
    auto e = name.find_last_not_of(' ');
    if (b != std::string::npos) {
      out += (out.empty() ? "" : ",") + name.substr(b, e - b + 1);
    }
    name.clear();
  };
  for (char c : css) {
    if (c == ',') {
      flush();
    } else if (c != '"' && c != '\'') {
      name += c;
    }
  }
  flush();
  return out.empty() ? "serif" : out;
}

struct BlockStyle {
  std::string family;
  double size = 12;
  double lineHeight = 16;
  bool bold = false;
  bool italic = false;
  bool uppercase = false;
  Align align = Align::Left;
  double firstIndent = 0;
  double spaceBefore = 0, spaceAfter = 0;
  double leftIndent = 0, rightIndent = 0;
  bool hyphenate = false;
  bool keepTopSpace = false; // a heading that opens a page keeps its drop
};

struct NoteAnchor {
  int byteIndex;
  std::string label;
  std::string body;
};

struct InlineText {
  std::string text;
  PangoAttrList* attrs = pango_attr_list_new();
  std::vector<NoteAnchor> notes;

  InlineText() = default;
  InlineText(const InlineText&) = delete;
  InlineText& operator=(const InlineText&) = delete;
  ~InlineText() { pango_attr_list_unref(attrs); }

  void add(PangoAttribute* attr, std::size_t start, std::size_t end) {
    attr->start_index = static_cast<guint>(start);
    attr->end_index = static_cast<guint>(end);
    pango_attr_list_insert(attrs, attr);
  }
};

struct PlacedNote {
  LayoutPtr layout;
  double height;
};

class Typesetter {
public:
  Typesetter(const Manuscript& manuscript, const PdfOptions& options, cairo_surface_t* surface)
      : manuscript_(manuscript), options_(options), style_(options.style),
        page_(pageDimensions(options.pageSize)), surface_(surface), cr_(cairo_create(surface)),
        hyphenator_(manuscript.language) {
    PangoFontMap* map = pango_cairo_font_map_get_default(); // one per thread
    context_.reset(pango_font_map_create_context(map));
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_.get(), fo);
    cairo_font_options_destroy(fo);
    pango_context_set_language(context_.get(),
                               pango_language_from_string(manuscript.language.c_str()));
    bodySize_ = style_.fontSize.points(12);
    bodyLine_ = style_.lineHeight.points(bodySize_);
    family_ = pangoFamilies(style_.fontFamily);
    const double inner = style_.marginInner.points(bodySize_);
    const double outer = style_.marginOuter.points(bodySize_);
    textWidth_ = std::max(72.0, page_.width - inner - outer);
    textTop_ = style_.marginTop.points(bodySize_);
    textBottom_ = std::max(textTop_ + 72, page_.height - style_.marginBottom.points(bodySize_));
    y_ = textTop_;
  }

  ~Typesetter() { cairo_destroy(cr_); }

  Result<void> run() {
    for (std::size_t i = 0; i < manuscript_.chapters.size(); ++i) {
      if (i > 0) {
        newPage(); // every chapter opens a page
      }
      addOutline(manuscript_.chapters[i].title);
      afterHeading_ = false;
      typesetBlocks(manuscript_.chapters[i].doc, 0, 0);
    }
    finishPage();
    cairo_surface_finish(surface_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
      return Error::internal(std::string("PDF surface: ") +
                             cairo_status_to_string(cairo_surface_status(surface_)));
    }
    return {};
  }

private:
  // --- Blocks -------------------------------------------------------------------------------

  void typesetBlocks(const Node& parent, double left, double right) {
    for (const auto& block : parent.content) {
      switch (block.type) {
      case NodeType::Paragraph:
        typesetText(block, paragraphStyle(block, left, right), "");
        break;
      case NodeType::Heading:
        typesetHeading(block, left, right);
        break;
      case NodeType::CodeBlock:
        typesetText(block, codeStyle(left, right), "");
        break;
      case NodeType::Blockquote:
        typesetBlocks(block, left + kQuoteIndentEm * bodySize_, right + kQuoteIndentEm * bodySize_);
        break;
      case NodeType::BulletList:
      case NodeType::OrderedList:
        typesetList(block, left + kListIndentEm * bodySize_, right);
        break;
      case NodeType::PageBreak:
        if (block.kind == content::BreakKind::Section) {
          typesetSceneBreak();
        } else if (pageHasContent_) {
          newPage();
        }
        break;
      case NodeType::HorizontalRule:
        typesetRule();
        break;
      default:
        typesetBlocks(block, left, right);
        break;
      }
    }
  }

  void typesetList(const Node& list, double left, double right) {
    long long number = list.start;
    for (const auto& item : list.content) {
      std::string marker =
          list.type == NodeType::BulletList ? "\u2022" : std::to_string(number++) + ".";
      bool first = true;
      for (const auto& child : item.content) {
        if (first && child.type == NodeType::Paragraph) {
          BlockStyle s = paragraphStyle(child, left, right);
          s.firstIndent = 0;
          s.spaceBefore = 0;
          s.spaceAfter = std::max(2.0, s.spaceAfter / 2);
          typesetText(child, s, marker + "\u2002");
        } else {
          Node wrapper = content::blockNode(NodeType::Blockquote, {child});
          typesetBlocks(wrapper, left, right);
        }
        first = false;
      }
    }
  }

  BlockStyle paragraphStyle(const Node& block, double left, double right) {
    BlockStyle s;
    s.family = family_;
    s.size = bodySize_;
    s.lineHeight = bodyLine_;
    s.align = alignOf(block, style_.textAlign);
    const bool indent = !afterHeading_ || style_.firstAfterHeadingIndent;
    s.firstIndent = indent ? style_.firstLineIndent.points(bodySize_) : 0;
    s.spaceBefore = style_.paragraphMarginTop.points(bodySize_);
    s.spaceAfter = style_.paragraphMarginBottom.points(bodySize_);
    s.leftIndent = left;
    s.rightIndent = right;
    s.hyphenate = style_.hyphenation;
    return s;
  }

  BlockStyle codeStyle(double left, double right) {
    BlockStyle s;
    s.family = "monospace";
    s.size = bodySize_ * kCodeScale;
    s.lineHeight = s.size * 1.35;
    s.spaceBefore = s.spaceAfter = bodyLine_ / 2;
    s.leftIndent = left;
    s.rightIndent = right;
    return s;
  }

  static Align alignOf(const Node& block, Align fallback) {
    switch (block.textAlign) {
    case content::TextAlign::Left:
      return Align::Left;
    case content::TextAlign::Center:
      return Align::Center;
    case content::TextAlign::Right:
      return Align::Right;
    case content::TextAlign::Justify:
      return Align::Justify;
    case content::TextAlign::None:
      break;
    }
    return fallback;
  }

  void typesetHeading(const Node& block, double left, double right) {
    const HeadingStyle& h = style_.headings[std::clamp(block.level, 1, 6) - 1];
    if (h.pageBreakBefore && pageHasContent_) {
      newPage();
    }
    BlockStyle s;
    s.family = family_;
    s.size = h.fontSize.points(bodySize_);
    s.lineHeight = h.lineHeight.points(s.size);
    s.bold = h.bold;
    s.italic = h.italic;
    s.uppercase = h.uppercase;
    s.align = alignOf(block, h.align);
    s.spaceBefore = h.marginTop.points(s.size);
    s.spaceAfter = h.marginBottom.points(s.size);
    s.leftIndent = left;
    s.rightIndent = right;
    s.keepTopSpace = h.pageBreakBefore;
    InlineText text;
    buildInline(block, s, "", text);
    LayoutPtr layout = makeLayout(text, s);
    // Keep the heading with the first two lines of what follows.
    const double needed = s.spaceBefore + pango_layout_get_line_count(layout.get()) * s.lineHeight +
                          s.spaceAfter + 2 * bodyLine_;
    if (pageHasContent_ && y_ + needed > textBottom_ - footHeight_) {
      newPage();
    }
    place(layout.get(), s, text.notes);
    afterHeading_ = true;
    breakAfterPending_ = h.pageBreakAfter;
  }

  void typesetText(const Node& block, const BlockStyle& s, const std::string& prefix) {
    InlineText text;
    buildInline(block, s, prefix, text);
    LayoutPtr layout = makeLayout(text, s);
    place(layout.get(), s, text.notes);
    afterHeading_ = false;
  }

  void typesetSceneBreak() {
    BlockStyle s;
    s.family = family_;
    s.size = bodySize_;
    s.lineHeight = bodyLine_;
    s.align = Align::Center;
    s.spaceBefore = style_.sceneBreakMarginTop.points(bodySize_);
    s.spaceAfter = style_.sceneBreakMarginBottom.points(bodySize_);
    InlineText text;
    text.text = style_.sceneBreak;
    LayoutPtr layout = makeLayout(text, s);
    place(layout.get(), s, text.notes);
    afterHeading_ = false;
  }

  void typesetRule() {
    if (pageHasContent_ && y_ + 2 * kRuleSpacePt > textBottom_ - footHeight_) {
      newPage();
    }
    y_ += kRuleSpacePt;
    const double mid = textLeft() + textWidth_ / 2;
    cairo_set_source_rgb(cr_, 0.4, 0.4, 0.4);
    cairo_set_line_width(cr_, 0.6);
    cairo_move_to(cr_, mid - textWidth_ / 8, y_);
    cairo_line_to(cr_, mid + textWidth_ / 8, y_);
    cairo_stroke(cr_);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    y_ += kRuleSpacePt;
    pageHasContent_ = true;
  }

  // --- Inline text --------------------------------------------------------------------------

  void buildInline(const Node& block, const BlockStyle& s, const std::string& prefix,
                   InlineText& out) {
    out.text = prefix;
    for (const auto& n : block.content) {
      const std::size_t start = out.text.size();
      if (n.type == NodeType::Text) {
        if (block.type == NodeType::CodeBlock) {
          out.text += n.text;
        } else if (s.hyphenate) {
          hyphenator_.appendHyphenated(out.text, n.text);
        } else {
          out.text += n.text;
        }
        for (const auto& m : n.marks) {
          addMark(out, m, s, start, out.text.size());
        }
      } else if (n.type == NodeType::HardBreak) {
        out.text += "\u2028";
      } else if (n.type == NodeType::FootnoteReference) {
        out.notes.push_back({static_cast<int>(start), n.label, n.body});
        out.text += n.label;
        out.add(pango_attr_size_new_absolute(int(s.size * kReferenceScale * PANGO_SCALE)), start,
                out.text.size());
        out.add(pango_attr_rise_new(int(s.size * 0.35 * PANGO_SCALE)), start, out.text.size());
      }
    }
    if (s.uppercase) {
      out.add(pango_attr_text_transform_new(PANGO_TEXT_TRANSFORM_UPPERCASE), 0, out.text.size());
    }
  }

  void addMark(InlineText& out, const content::Mark& m, const BlockStyle& s, std::size_t start,
               std::size_t end) {
    switch (m.type) {
    case MarkType::Bold:
      out.add(pango_attr_weight_new(PANGO_WEIGHT_BOLD), start, end);
      break;
    case MarkType::Italic:
      out.add(pango_attr_style_new(s.italic ? PANGO_STYLE_NORMAL : PANGO_STYLE_ITALIC), start, end);
      break;
    case MarkType::Strike:
      out.add(pango_attr_strikethrough_new(TRUE), start, end);
      break;
    case MarkType::Code:
      out.add(pango_attr_family_new("monospace"), start, end);
      break;
    case MarkType::Underline:
      out.add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end);
      break;
    case MarkType::Highlight:
      out.add(pango_attr_background_new(0xffff, 0xf3f3, 0xa0a0), start, end);
      break;
    case MarkType::Subscript:
    case MarkType::Superscript: {
      const double rise = (m.type == MarkType::Superscript ? 0.35 : -0.15) * s.size;
      out.add(pango_attr_size_new_absolute(int(s.size * kReferenceScale * PANGO_SCALE)), start,
              end);
      out.add(pango_attr_rise_new(int(rise * PANGO_SCALE)), start, end);
      break;
    }
    case MarkType::Link:
      out.add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end);
      out.add(pango_attr_foreground_new(0x1a1a, 0x3b3b, 0x8080), start, end);
      break;
    }
  }

  LayoutPtr makeLayout(const InlineText& text, const BlockStyle& s) {
    LayoutPtr layout(pango_layout_new(context_.get()));
    FontPtr font(pango_font_description_new());
    pango_font_description_set_family(font.get(), s.family.c_str());
    pango_font_description_set_absolute_size(font.get(), s.size * PANGO_SCALE);
    pango_font_description_set_weight(font.get(), s.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font.get(),
                                     s.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout.get(), font.get());
    const double width = std::max(36.0, textWidth_ - s.leftIndent - s.rightIndent);
    pango_layout_set_width(layout.get(), int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_indent(layout.get(), int(s.firstIndent * PANGO_SCALE));
    pango_layout_set_alignment(layout.get(), s.align == Align::Center  ? PANGO_ALIGN_CENTER
                                             : s.align == Align::Right ? PANGO_ALIGN_RIGHT
                                                                       : PANGO_ALIGN_LEFT);
    pango_layout_set_justify(layout.get(), s.align == Align::Justify);
    pango_layout_set_text(layout.get(), text.text.data(), int(text.text.size()));
    pango_layout_set_attributes(layout.get(), text.attrs);
    return layout;
  }

  // --- Placement ----------------------------------------------------------------------------

  void place(PangoLayout* layout, const BlockStyle& s, const std::vector<NoteAnchor>& notes) {
    if (breakAfterPending_) {
      breakAfterPending_ = false;
      if (pageHasContent_) {
        newPage();
      }
    }
    if (pageHasContent_ || s.keepTopSpace) {
      y_ += s.spaceBefore;
    }
    std::size_t nextNote = 0;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      const double top = logical.y / double(PANGO_SCALE);
      const double height = logical.height / double(PANGO_SCALE);
      const double ascent = pango_layout_iter_get_baseline(iter) / double(PANGO_SCALE) - top;
      const double box = std::max(s.lineHeight, height);
      // Footnotes first referenced on this line go to the foot of the same page.
      std::vector<PlacedNote> lineNotes;
      const int lineEnd = line->start_index + line->length;
      for (; nextNote < notes.size() && notes[nextNote].byteIndex < lineEnd; ++nextNote) {
        if (notesPlaced_.insert(notes[nextNote].label).second) {
          lineNotes.push_back(makeNote(notes[nextNote]));
        }
      }
      double notesHeight = notesHeightOf(lineNotes);
      if (pageHasContent_ && y_ + box > textBottom_ - footHeight_ - notesHeight) {
        newPage();
        notesHeight = notesHeightOf(lineNotes);
      }
      cairo_move_to(cr_, textLeft() + s.leftIndent + logical.x / double(PANGO_SCALE),
                    y_ + (box - height) / 2 + ascent);
      pango_cairo_show_layout_line(cr_, line);
      y_ += box;
      pageHasContent_ = true;
      footHeight_ += notesHeight;
      for (auto& n : lineNotes) {
        pageNotes_.push_back(std::move(n));
      }
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    y_ += s.spaceAfter;
  }

  // What `notes` add to this page's foot, with the rule when they are its first.
  double notesHeightOf(const std::vector<PlacedNote>& notes) const {
    double height = notes.empty() || !pageNotes_.empty() ? 0 : kFootnoteRuleSpacePt;
    for (const auto& n : notes) {
      height += n.height + kFootnoteGapPt;
    }
    return height;
  }

  PlacedNote makeNote(const NoteAnchor& note) {
    BlockStyle s;
    s.family = family_;
    s.size = bodySize_ * kFootnoteScale;
    s.lineHeight = s.size * kFootnoteLineFactor;
    InlineText text;
    text.text = note.label + "\u2002" + note.body;
    LayoutPtr layout = makeLayout(text, s);
    const double height = pango_layout_get_line_count(layout.get()) * s.lineHeight;
    return {std::move(layout), height};
  }

  double textLeft() const {
    const bool recto = (pageIndex_ % 2) == 0;
    const auto& margin =
        options_.style.twoSided && !recto ? style_.marginOuter : style_.marginInner;
    return margin.points(bodySize_);
  }

  void newPage() {
    finishPage();
    ++pageIndex_;
  }

  void finishPage() {
    if (!pageNotes_.empty()) {
      double y = textBottom_ - footHeight_ + kFootnoteRuleSpacePt / 2;
      cairo_set_line_width(cr_, 0.5);
      cairo_move_to(cr_, textLeft(), y);
      cairo_line_to(cr_, textLeft() + textWidth_ / 3, y);
      cairo_stroke(cr_);
      y += kFootnoteRuleSpacePt / 2;
      for (const auto& note : pageNotes_) {
        const double lineHeight = bodySize_ * kFootnoteScale * kFootnoteLineFactor;
        PangoLayoutIter* iter = pango_layout_get_iter(note.layout.get());
        do {
          PangoRectangle logical;
          pango_layout_iter_get_line_extents(iter, nullptr, &logical);
          const double height = logical.height / double(PANGO_SCALE);
          const double ascent = pango_layout_iter_get_baseline(iter) / double(PANGO_SCALE) -
                                logical.y / double(PANGO_SCALE);
          cairo_move_to(cr_, textLeft() + logical.x / double(PANGO_SCALE),
                        y + (lineHeight - height) / 2 + ascent);
          pango_cairo_show_layout_line(cr_, pango_layout_iter_get_line_readonly(iter));
          y += lineHeight;
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
        y += kFootnoteGapPt;
      }
    }
    drawPageNumber();
    cairo_show_page(cr_);
    y_ = textTop_;
    pageHasContent_ = false;
    footHeight_ = 0;
    pageNotes_.clear();
  }

  void drawPageNumber() {
    const int number = pageIndex_ + 1;
    if (!showsPageNumber(options_, number)) {
      return;
    }
    BlockStyle s;
    s.family = family_;
    s.size = style_.pageNumberSize.points(bodySize_);
    InlineText text;
    text.text = std::to_string(number);
    LayoutPtr layout = makeLayout(text, s);
    PangoRectangle logical;
    pango_layout_line_get_extents(pango_layout_get_line_readonly(layout.get(), 0), nullptr,
                                  &logical);
    const double width = logical.width / double(PANGO_SCALE);
    double x = textLeft() + (textWidth_ - width) / 2;
    if (options_.pageNumbers == PageNumbers::FooterOuter) {
      const bool recto = (pageIndex_ % 2) == 0;
      x = !options_.style.twoSided || recto ? textLeft() + textWidth_ - width : textLeft();
    }
    const double baseline = textBottom_ + (page_.height - textBottom_) / 2;
    unsigned r = 0x77, g = 0x77, b = 0x77;
    std::sscanf(style_.pageNumberColor.c_str(), "#%02x%02x%02x", &r, &g, &b);
    cairo_set_source_rgb(cr_, r / 255.0, g / 255.0, b / 255.0);
    cairo_move_to(cr_, x, baseline);
    pango_cairo_show_layout_line(cr_, pango_layout_get_line_readonly(layout.get(), 0));
    cairo_set_source_rgb(cr_, 0, 0, 0);
  }

  void addOutline(const std::string& title) {
    if (title.empty()) {
      return;
    }
    const std::string target = "page=" + std::to_string(pageIndex_ + 1);
    cairo_pdf_surface_add_outline(surface_, CAIRO_PDF_OUTLINE_ROOT, title.c_str(), target.c_str(),
                                  static_cast<cairo_pdf_outline_flags_t>(0));
  }

  const Manuscript& manuscript_;
  const PdfOptions& options_;
  const PdfStylePreset& style_;
  PageDimensions page_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
  ContextPtr context_;
  Hyphenator hyphenator_;

  std::string family_;
  double bodySize_ = 12, bodyLine_ = 16;
  double textWidth_ = 0, textTop_ = 0, textBottom_ = 0;

  int pageIndex_ = 0;
  double y_ = 0;
  bool pageHasContent_ = false;
  double footHeight_ = 0; // the footnotes of this page with their rule
  std::vector<PlacedNote> pageNotes_;
  std::set<std::string> notesPlaced_;
  bool afterHeading_ = false;
  bool breakAfterPending_ = false;
};

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

} // namespace

Result<std::string> renderPdf(const Manuscript& manuscript, const PdfOptions& options) {
  std::string bytes;
  const PageDimensions page = pageDimensions(options.pageSize);
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(appendBytes, &bytes, page.width, page.height);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, manuscript.title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, manuscript.author.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Wrendle");
  Result<void> done = [&] {
    Typesetter typesetter(manuscript, options, surface);
    return typesetter.run();
  }();
  cairo_surface_destroy(surface);
  if (!done.ok()) {
    return done.error();
  }
  return bytes;
}

} // namespace wrendle::manuscript

#if defined(__SANITIZE_ADDRESS__)
// fontconfig and Pango keep their font caches for the life of the process by design, and
// libhyphen loses a few bytes per compound-word dictionary; the leak checker of sanitizer
// builds is told so, and only about these libraries.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\nleak:libcairo.so\nleak:libglib-2.0.so\n"
         "leak:libhyphen.so\n";
}
#endif
