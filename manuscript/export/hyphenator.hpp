// Hyphenation points for typeset text, from the hyphenation dictionaries the system installs
// (/usr/share/hyphen, one per language). The PDF renderer inserts soft hyphens at the points;
// Pango breaks a line there and draws the hyphen only when it does.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace wrendle::manuscript {

class Hyphenator {
public:
  // The dictionary for a BCP 47 language ("en", "fr-CA", "de"); a hyphenator that changes
  // nothing when no dictionary for the language is installed (see available()).
  explicit Hyphenator(std::string_view language);
  ~Hyphenator();
  Hyphenator(const Hyphenator&) = delete;
  Hyphenator& operator=(const Hyphenator&) = delete;

  bool available() const { return dict_ != nullptr; }

  // Appends `text` to `out` with U+00AD at every hyphenation point of its words. Words shorter
  // than six letters are left whole.
  void appendHyphenated(std::string& out, std::string_view text);

private:
  const std::string& hyphenateWord(std::string_view word);

  struct Dict;
  std::unique_ptr<Dict> dict_;
  // A novel repeats its words; each is hyphenated once per render.
  std::unordered_map<std::string, std::string> cache_;
};

} // namespace wrendle::manuscript
