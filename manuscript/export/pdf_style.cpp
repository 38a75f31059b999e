#include "manuscript/export/pdf_style.hpp"

#include "base/json.hpp"

#include <charconv>
#include <cmath>

namespace wrendle::manuscript {
namespace {

// Bounds of what an override may ask for: beyond these a page holds no text or the layout runs
// away (a 10,000pt font); the dialog's own values sit well inside.
constexpr double kMaxFontSizePt = 96;
constexpr double kMaxLineHeightPt = 200;
constexpr double kMaxSpacingPt = 400;
constexpr std::size_t kMaxOverrideBytes = 16 * 1024;
constexpr std::size_t kMaxFontFamilyBytes = 200;

Length pt(double v) {
  return {v, LengthUnit::Pt};
}
Length mm(double v) {
  return {v * 72.0 / 25.4, LengthUnit::Pt};
}
Length em(double v) {
  return {v, LengthUnit::Em};
}

HeadingStyle heading(double size, double line, bool bold, bool italic, Align align, bool upper,
                     double before, double after, bool breakBefore) {
  return {pt(size), pt(line),   bold,      italic,      align,
          upper,    pt(before), pt(after), breakBefore, false};
}

constexpr auto L = Align::Left;
constexpr auto C = Align::Center;
constexpr const char* kFamily = "Georgia, \"Times New Roman\", Times, serif";

std::array<PdfStylePreset, 3> makePresets() {
  PdfStylePreset manuscript{"manuscript",
                            "Manuscript",
                            "A practical draft for editors, beta readers, and revision passes.",
                            PageSize::A4,
                            mm(25),
                            mm(25),
                            mm(25),
                            mm(25),
                            false,
                            PageNumbers::FooterCenter,
                            kFamily,
                            pt(12),
                            pt(22),
                            Align::Left,
                            false,
                            {heading(18, 24, false, false, C, false, 30, 48, false),
                             heading(14, 20, false, false, L, false, 36, 24, true),
                             heading(12.5, 18, true, false, L, false, 18, 10, false),
                             heading(12, 17, true, false, L, false, 14, 8, false),
                             heading(11, 16, true, true, L, false, 12, 6, false),
                             heading(10, 15, false, true, L, true, 10, 6, false)},
                            pt(0),
                            pt(0),
                            pt(12),
                            false,
                            "* * *",
                            pt(24),
                            pt(24),
                            pt(9),
                            "#777777"};
  PdfStylePreset reading{"reading-copy",
                         "Reading Copy",
                         "A quiet, comfortable copy for reading on screen or printing at home.",
                         PageSize::A4,
                         mm(24),
                         mm(26),
                         mm(32),
                         mm(32),
                         false,
                         PageNumbers::FooterCenter,
                         kFamily,
                         pt(12.5),
                         pt(20),
                         Align::Justify,
                         true,
                         {heading(18, 24, false, false, C, false, 36, 60, false),
                          heading(15, 20, false, false, C, false, 42, 46, true),
                          heading(13, 18, false, true, L, false, 20, 12, false),
                          heading(12, 17, false, true, L, false, 16, 8, false),
                          heading(11, 16, false, true, L, false, 12, 6, false),
                          heading(10, 15, false, true, L, true, 10, 6, false)},
                         em(1.35),
                         pt(0),
                         pt(0),
                         false,
                         "* * *",
                         pt(28),
                         pt(26),
                         pt(9),
                         "#777777"};
  PdfStylePreset paperback{"paperback-draft",
                           "Paperback Draft",
                           "A book-like preview with smaller pages and generous inner margins.",
                           PageSize::Digest,
                           mm(18),
                           mm(20),
                           mm(22),
                           mm(16),
                           true,
                           PageNumbers::FooterOuter,
                           kFamily,
                           pt(10.5),
                           pt(16),
                           Align::Justify,
                           true,
                           {heading(17, 22, false, false, C, false, 34, 58, false),
                            heading(13, 18, false, false, C, true, 38, 42, true),
                            heading(11.5, 16, false, true, L, false, 16, 8, false),
                            heading(10.5, 15, true, false, L, false, 12, 6, false),
                            heading(10, 14, false, true, L, false, 10, 5, false),
                            heading(9, 13, false, true, L, true, 8, 5, false)},
                           em(1.25),
                           pt(0),
                           pt(0),
                           false,
                           "*",
                           pt(22),
                           pt(22),
                           pt(8.5),
                           "#777777"};
  return {manuscript, reading, paperback};
}

const std::array<PdfStylePreset, 3>& presets() {
  static const auto all = makePresets();
  return all;
}

std::string fieldName(std::string_view group, std::string_view key) {
  return std::string(group) + "." + std::string(key);
}

// One override group: reads its keys into a copy of the style, each through a typed reader
// that names the field when the value is wrong.
class GroupReader {
public:
  GroupReader(const json& group, std::string prefix) : group_(group), prefix_(std::move(prefix)) {}

  Result<void> length(std::string_view key, Length& into, double maxPoints,
                      bool allowMultiple = false) {
    const json* v = find(key);
    if (v == nullptr) {
      return {};
    }
    if (!v->is_string()) {
      return Error::invalid(fieldName(prefix_, key) + " must be a length such as \"12pt\"");
    }
    auto parsed =
        parseLength(v->get<std::string>(), fieldName(prefix_, key), maxPoints, allowMultiple);
    if (!parsed.ok()) {
      return parsed.error();
    }
    into = *parsed;
    return {};
  }

  Result<void> flag(std::string_view key, bool& into) {
    const json* v = find(key);
    if (v == nullptr) {
      return {};
    }
    if (!v->is_boolean()) {
      return Error::invalid(fieldName(prefix_, key) + " must be true or false");
    }
    into = v->get<bool>();
    return {};
  }

  // A choice between two words, stored as a flag (`normal`/`bold`, `none`/`uppercase`).
  Result<void> choice(std::string_view key, std::string_view off, std::string_view on, bool& into) {
    const json* v = find(key);
    if (v == nullptr) {
      return {};
    }
    if (v->is_string() && v->get<std::string>() == off) {
      into = false;
    } else if (v->is_string() && v->get<std::string>() == on) {
      into = true;
    } else {
      return Error::invalid(fieldName(prefix_, key) + " must be \"" + std::string(off) +
                            "\" or \"" + std::string(on) + "\"");
    }
    return {};
  }

  Result<void> align(std::string_view key, Align& into) {
    const json* v = find(key);
    if (v == nullptr) {
      return {};
    }
    static constexpr std::pair<std::string_view, Align> kNames[] = {{"left", Align::Left},
                                                                    {"center", Align::Center},
                                                                    {"right", Align::Right},
                                                                    {"justify", Align::Justify}};
    for (const auto& [name, value] : kNames) {
      if (v->is_string() && v->get<std::string>() == name) {
        into = value;
        return {};
      }
    }
    return Error::invalid(fieldName(prefix_, key) +
                          " must be \"left\", \"center\", \"right\" or \"justify\"");
  }

  Result<void> fontFamily(std::string_view key, std::string& into) {
    const json* v = find(key);
    if (v == nullptr) {
      return {};
    }
    if (!v->is_string()) {
      return Error::invalid(fieldName(prefix_, key) + " must be a list of font names");
    }
    std::string family = v->get<std::string>();
    bool ok = !family.empty() && family.size() <= kMaxFontFamilyBytes;
    for (unsigned char c : family) {
      ok = ok && (c >= 0x80 || std::isalnum(c) ||
                  std::string_view(" ,-_'\".").find(c) != std::string_view::npos);
    }
    if (!ok) {
      return Error::invalid(fieldName(prefix_, key) +
                            " must be font names separated by commas, such as Georgia, serif");
    }
    into = std::move(family);
    return {};
  }

private:
  const json* find(std::string_view key) const {
    auto it = group_.find(key);
    return it == group_.end() || it->is_null() ? nullptr : &*it;
  }

  const json& group_;
  std::string prefix_;
};

Result<const json*> group(const json& root, std::string_view name) {
  auto it = root.find(name);
  if (it == root.end() || it->is_null()) {
    return static_cast<const json*>(nullptr);
  }
  if (!it->is_object()) {
    return Error::invalid("styleOverride." + std::string(name) + " must be an object");
  }
  return &*it;
}

#define WRENDLE_TRY(expr)                                                                          \
  do {                                                                                             \
    if (auto r_ = (expr); !r_.ok()) {                                                              \
      return r_.error();                                                                           \
    }                                                                                              \
  } while (false)

Result<void> readTypography(const json& g, PdfStylePreset& s) {
  GroupReader r(g, "typography");
  WRENDLE_TRY(r.fontFamily("fontFamily", s.fontFamily));
  WRENDLE_TRY(r.length("fontSize", s.fontSize, kMaxFontSizePt));
  WRENDLE_TRY(r.length("lineHeight", s.lineHeight, kMaxLineHeightPt, true));
  WRENDLE_TRY(r.align("textAlign", s.textAlign));
  WRENDLE_TRY(r.flag("hyphenation", s.hyphenation));
  return {};
}

Result<void> readParagraph(const json& g, PdfStylePreset& s) {
  GroupReader r(g, "paragraph");
  WRENDLE_TRY(r.length("firstLineIndent", s.firstLineIndent, kMaxSpacingPt));
  WRENDLE_TRY(r.length("marginTop", s.paragraphMarginTop, kMaxSpacingPt));
  WRENDLE_TRY(r.length("marginBottom", s.paragraphMarginBottom, kMaxSpacingPt));
  WRENDLE_TRY(r.flag("firstAfterHeadingIndent", s.firstAfterHeadingIndent));
  return {};
}

Result<void> readHeading(const json& g, std::string prefix, HeadingStyle& h) {
  GroupReader r(g, std::move(prefix));
  WRENDLE_TRY(r.length("fontSize", h.fontSize, kMaxFontSizePt));
  WRENDLE_TRY(r.length("lineHeight", h.lineHeight, kMaxLineHeightPt, true));
  WRENDLE_TRY(r.choice("fontWeight", "normal", "bold", h.bold));
  WRENDLE_TRY(r.choice("fontStyle", "normal", "italic", h.italic));
  WRENDLE_TRY(r.align("textAlign", h.align));
  WRENDLE_TRY(r.choice("textTransform", "none", "uppercase", h.uppercase));
  WRENDLE_TRY(r.length("marginTop", h.marginTop, kMaxSpacingPt));
  WRENDLE_TRY(r.length("marginBottom", h.marginBottom, kMaxSpacingPt));
  WRENDLE_TRY(r.flag("pageBreakBefore", h.pageBreakBefore));
  WRENDLE_TRY(r.flag("pageBreakAfter", h.pageBreakAfter));
  return {};
}

} // namespace

Result<Length> parseLength(std::string_view text, std::string_view field, double maxPoints,
                           bool allowMultiple) {
  auto bad = [&] {
    return Error::invalid(std::string(field) + " must be a length such as \"12pt\", \"25mm\" or " +
                          "\"1.2em\" between 0 and " + std::to_string(int(maxPoints)) + "pt");
  };
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  double amount = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), amount);
  if (ec != std::errc{} || !std::isfinite(amount) || amount < 0) {
    return bad();
  }
  std::string_view unit(end, text.data() + text.size() - end);
  struct UnitRow {
    std::string_view name;
    double toPoints;
    LengthUnit unit;
  };
  static constexpr UnitRow kUnits[] = {
      {"pt", 1.0, LengthUnit::Pt},         {"mm", 72.0 / 25.4, LengthUnit::Pt},
      {"cm", 72.0 / 2.54, LengthUnit::Pt}, {"in", 72.0, LengthUnit::Pt},
      {"px", 0.75, LengthUnit::Pt},        {"em", 1.0, LengthUnit::Em},
      {"rem", 1.0, LengthUnit::Em}};
  Length out;
  if (unit.empty()) {
    if (amount != 0 && !allowMultiple) {
      return bad();
    }
    out = {amount, amount == 0 ? LengthUnit::Pt : LengthUnit::Multiple};
  } else {
    const UnitRow* row = nullptr;
    for (const auto& r : kUnits) {
      row = r.name == unit ? &r : row;
    }
    if (row == nullptr) {
      return bad();
    }
    out = {amount * row->toPoints, row->unit};
  }
  if (out.points(12) > maxPoints) {
    return bad();
  }
  return out;
}

const PdfStylePreset& pdfPreset(std::string_view id) {
  for (const auto& p : presets()) {
    if (p.id == id) {
      return p;
    }
  }
  return presets()[1];
}

bool isPdfPresetId(std::string_view id) {
  for (const auto& p : presets()) {
    if (p.id == id) {
      return true;
    }
  }
  return false;
}

Result<void> applyStyleOverride(PdfStylePreset& style, std::string_view overrideJson) {
  if (overrideJson.size() > kMaxOverrideBytes) {
    return Error::invalid("styleOverride is longer than 16 KiB");
  }
  auto parsed = parseJson(overrideJson);
  if (!parsed.ok() || !parsed->is_object()) {
    return Error::invalid("styleOverride must be a JSON object");
  }
  PdfStylePreset next = style;
  const json& root = *parsed;
  auto typography = group(root, "typography");
  auto paragraph = group(root, "paragraph");
  auto headings = group(root, "headings");
  for (const auto* g : {&typography, &paragraph, &headings}) {
    if (!g->ok()) {
      return g->error();
    }
  }
  if (*typography != nullptr) {
    WRENDLE_TRY(readTypography(**typography, next));
  }
  if (*paragraph != nullptr) {
    WRENDLE_TRY(readParagraph(**paragraph, next));
  }
  if (*headings != nullptr) {
    for (int level = 1; level <= 6; ++level) {
      const std::string key = "h" + std::to_string(level);
      auto h = group(**headings, key);
      if (!h.ok()) {
        return Error::invalid("styleOverride.headings." + key + " must be an object");
      }
      if (*h != nullptr) {
        WRENDLE_TRY(readHeading(**h, "headings." + key, next.headings[level - 1]));
      }
    }
  }
  style = std::move(next);
  return {};
}

Result<PageSize> parsePageSize(std::string_view text) {
  if (text == "a4") {
    return PageSize::A4;
  }
  if (text == "letter") {
    return PageSize::Letter;
  }
  if (text == "digest") {
    return PageSize::Digest;
  }
  return Error::invalid("pageSize must be \"a4\", \"letter\" or \"digest\"");
}

Result<PageNumbers> parsePageNumbers(std::string_view text) {
  if (text == "none") {
    return PageNumbers::None;
  }
  if (text == "footer-center") {
    return PageNumbers::FooterCenter;
  }
  if (text == "footer-outer") {
    return PageNumbers::FooterOuter;
  }
  return Error::invalid("pageNumbers must be \"none\", \"footer-center\" or \"footer-outer\"");
}

bool showsPageNumber(const PdfOptions& options, int number) {
  return options.pageNumbers != PageNumbers::None && (number > 1 || options.showFirstPageNumber);
}

PageDimensions pageDimensions(PageSize size) {
  switch (size) {
  case PageSize::A4:
    return {595.2756, 841.8898}; // 210 × 297 mm
  case PageSize::Letter:
    return {612, 792}; // 8.5 × 11 in
  case PageSize::Digest:
    return {396, 612}; // 5.5 × 8.5 in
  }
  return {595.2756, 841.8898};
}

} // namespace wrendle::manuscript
