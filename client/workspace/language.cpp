#include "client/workspace/language.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <array>

namespace wrendle::client::workspace {

namespace {

// How much of the text the detection reads, in UTF-16 units (the page's characters).
constexpr std::size_t kDetectionUnits = 6000;

struct Markers {
  std::string_view language;
  std::array<std::string_view, 10> words;
};

// In tie order: the earlier language wins an equal sum.
constexpr std::array<Markers, 6> kMarkers{{
    {"it", {"che", "di", "non", "per", "una", "del", "della", "con", "gli", "questo"}},
    {"en", {"the", "and", "of", "to", "in", "that", "with", "for", "not", "this"}},
    {"fr", {"que", "de", "le", "la", "les", "une", "pour", "pas", "avec", "dans"}},
    {"es", {"que", "de", "el", "la", "los", "una", "para", "con", "por", "no"}},
    {"de", {"der", "die", "und", "das", "nicht", "mit", "den", "ein", "eine", "zu"}},
    {"pt", {"que", "de", "n\u00e3o", "para", "com", "uma", "por", "os", "as", "este"}},
}};

// Lower case as far as the markers can tell: the marker words are ASCII letters and "ã", and
// no other character lower-cases into a blank, an ASCII letter followed by a blank, or "ã"
// (U+0130 and U+212A become "i" + U+0307 and "k", which no marker holds). So ASCII letters and
// "Ã" are folded and every other character is kept as it is.
std::string foldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c == '\xC3' && i + 1 < s.size() && s[i + 1] == '\x83') {
      out += "\u00e3";
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Non-overlapping occurrences of " word " in `text`.
std::size_t countMarker(std::string_view text, std::string_view word) {
  std::string needle;
  needle.reserve(word.size() + 2);
  needle.append(" ").append(word).append(" ");
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

} // namespace

std::string detectLanguage(std::string_view text) {
  std::string folded = foldCase(text::cutUtf16(text, kDetectionUnits));
  if (text::trimJs(folded).empty())
    return "auto";
  std::string_view best = "auto";
  std::size_t bestSum = 0;
  for (const Markers& m : kMarkers) {
    std::size_t sum = 0;
    for (std::string_view word : m.words)
      sum += countMarker(folded, word);
    if (sum > bestSum) {
      bestSum = sum;
      best = m.language;
    }
  }
  return std::string(best);
}

std::string detectProjectLanguage(const json& project) {
  std::string joined;
  std::size_t units = 0;
  auto docs = project.is_object() ? project.find("documents") : project.end();
  if (docs != project.end() && docs->is_array()) {
    bool first = true;
    for (const json& record : *docs) {
      if (units >= kDetectionUnits)
        break; // the rest lies past what the detection reads
      std::string_view t;
      if (record.is_object())
        if (auto it = record.find("contentText"); it != record.end() && it->is_string())
          t = it->get_ref<const std::string&>();
      if (!first) {
        joined.push_back(' ');
        ++units;
      }
      first = false;
      std::string_view part = text::cutUtf16(t, kDetectionUnits - std::min(units, kDetectionUnits));
      joined.append(part);
      units += text::utf16Length(part);
      if (part.size() < t.size())
        break; // cut: nothing after it is read (not even a blank where a character was halved)
    }
  }
  return detectLanguage(joined);
}

} // namespace wrendle::client::workspace
