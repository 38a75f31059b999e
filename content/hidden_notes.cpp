#include "content/hidden_notes.hpp"

namespace wrendle::content {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && isBlank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

} // namespace

std::string hiddenNoteComment(std::string_view id, std::string_view body) {
  std::string text;
  text.reserve(body.size());
  bool pendingBlank = false;
  for (char c : trim(body)) {
    if (isBlank(c)) {
      pendingBlank = true;
      continue;
    }
    if (pendingBlank) {
      text += ' ';
      pendingBlank = false;
    }
    text += c;
  }
  std::string out = "<!-- wrendle-note:";
  out += id;
  out += ' ';
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "-->") == 0) {
      out += "--&gt;";
      i += 2;
    } else {
      out += text[i];
    }
  }
  out += " -->";
  return out;
}

std::string placeHiddenNotes(std::string markdown, const std::vector<HiddenNote>& notes) {
  for (const auto& note : notes) {
    if (note.ignored) {
      continue;
    }
    std::string comment = hiddenNoteComment(note.id, note.body);
    std::string_view quote = trim(note.quote);
    size_t at = quote.empty() ? std::string::npos : markdown.find(quote);
    if (at == std::string::npos) {
      markdown += "\n\n";
      markdown += comment;
    } else {
      markdown.insert(at + quote.size(), " " + comment);
    }
  }
  return markdown;
}

std::string removeHiddenNotes(std::string_view markdown) {
  std::string out;
  size_t copied = 0;
  size_t from = 0;
  while (true) {
    size_t open = markdown.find("<!--", from);
    if (open == std::string_view::npos) {
      break;
    }
    size_t p = open + 4;
    while (p < markdown.size() && (markdown[p] == ' ' || markdown[p] == '\t')) {
      ++p;
    }
    if (markdown.compare(p, 13, "wrendle-note:") != 0) {
      from = open + 4;
      continue;
    }
    size_t close = markdown.find("-->", p);
    if (close == std::string_view::npos) {
      break; // an unterminated comment stays as the author wrote it
    }
    size_t end = close + 3;
    size_t begin = open;
    size_t lineStart = markdown.rfind('\n', open == 0 ? 0 : open - 1);
    lineStart = lineStart == std::string_view::npos || open == 0 ? 0 : lineStart + 1;
    bool ownLine = trim(markdown.substr(lineStart, open - lineStart)).empty();
    if (ownLine && end < markdown.size() && markdown[end] == '\n') {
      ++end;
    } else if (!ownLine && begin > 0 && markdown[begin - 1] == ' ') {
      --begin;
    }
    if (out.empty()) {
      out.reserve(markdown.size());
    }
    out.append(markdown.substr(copied, begin - copied));
    copied = end;
    from = end;
  }
  if (copied == 0) {
    return std::string(markdown);
  }
  out.append(markdown.substr(copied));
  return out;
}

} // namespace wrendle::content
