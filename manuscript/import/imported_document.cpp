#include "manuscript/import/imported_document.hpp"

#include "base/text.hpp"

namespace wrendle::manuscript {

namespace {
constexpr size_t kTitleMaxUnits = 90;
constexpr size_t kTitleCutUnits = 87;

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) {
    return false;
  }
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if (c != suffix[i]) {
      return false;
    }
  }
  return true;
}

void appendNodeText(const content::Node& node, std::string& out) {
  if (node.type == content::NodeType::Text) {
    out += node.text;
    return;
  }
  for (const content::Node& child : node.content) {
    appendNodeText(child, out);
  }
}
} // namespace

std::string collapseWhitespace(std::string_view textIn) {
  std::string out;
  out.reserve(textIn.size());
  bool pendingBlank = false;
  for (size_t i = 0; i < textIn.size();) {
    size_t length = 1;
    const char32_t c = static_cast<unsigned char>(textIn[i]) < 0x80
                           ? static_cast<char32_t>(textIn[i])
                           : text::decodeUtf8(textIn, i, length);
    if (text::isJsWhiteSpace(c)) {
      pendingBlank = !out.empty();
    } else {
      if (pendingBlank) {
        out += ' ';
        pendingBlank = false;
      }
      out.append(textIn.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string shortenTitle(std::string_view textIn) {
  std::string title = collapseWhitespace(textIn);
  if (text::utf16Length(title) <= kTitleMaxUnits) {
    return title;
  }
  std::string cut(text::trimJs(text::cutUtf16(title, kTitleCutUnits)));
  return cut + "...";
}

std::string titleFromHint(std::string_view hint,
                          std::initializer_list<std::string_view> extensions) {
  for (std::string_view ext : extensions) {
    if (endsWithNoCase(hint, ext)) {
      hint.remove_suffix(ext.size());
      break;
    }
  }
  // Each - and _ becomes a blank; shortenTitle collapses the runs into one.
  std::string spaced(hint);
  for (char& c : spaced) {
    c = c == '-' || c == '_' ? ' ' : c;
  }
  std::string title = shortenTitle(spaced);
  return title.empty() ? std::string("Imported document") : title;
}

std::string nodeText(const content::Node& node) {
  std::string out;
  appendNodeText(node, out);
  return out;
}

} // namespace wrendle::manuscript
