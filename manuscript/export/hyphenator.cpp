#include "manuscript/export/hyphenator.hpp"

#include "base/text.hpp"

#include <cstdlib>
#include <filesystem>
#include <hyphen.h>
#include <unicode/uchar.h>
#include <vector>

namespace wrendle::manuscript {
namespace {

constexpr const char* kDictionaryDir = "/usr/share/hyphen";
// Words shorter than this stay whole; hyphenating "water" helps no line.
constexpr std::size_t kMinWordLetters = 6;
// Longer "words" are URLs or noise; libhyphen works on a stack buffer of this order.
constexpr std::size_t kMaxWordBytes = 100;
constexpr const char* kSoftHyphen = "\u00AD";

// hyph_<lang>_<REGION>.dic, then hyph_<lang>.dic, then any hyph_<lang>_*.dic.
std::string findDictionary(std::string_view language) {
  std::string lang(language.substr(0, language.find_first_of("-_")));
  std::string region =
      language.size() > lang.size() + 1 ? std::string(language.substr(lang.size() + 1)) : "";
  for (auto& c : lang) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (auto& c : region) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (lang.empty() || lang.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
    return {};
  }
  namespace fs = std::filesystem;
  const fs::path dir(kDictionaryDir);
  std::error_code ec;
  std::vector<std::string> names;
  if (!region.empty()) {
    names.push_back("hyph_" + lang + "_" + region + ".dic");
  }
  names.push_back("hyph_" + lang + ".dic");
  for (const auto& name : names) {
    if (fs::exists(dir / name, ec)) {
      return (dir / name).string();
    }
  }
  std::string best;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("hyph_" + lang + "_", 0) == 0 && (best.empty() || name < best)) {
      best = entry.path().string();
    }
  }
  return best;
}

bool isLetter(char32_t c) {
  return u_isalpha(static_cast<UChar32>(c)) != 0;
}

} // namespace

struct Hyphenator::Dict {
  HyphenDict* dict = nullptr;
  ~Dict() {
    if (dict != nullptr) {
      hnj_hyphen_free(dict);
    }
  }
};

Hyphenator::Hyphenator(std::string_view language) {
  const std::string path = findDictionary(language);
  if (path.empty()) {
    return;
  }
  auto d = std::make_unique<Dict>();
  d->dict = hnj_hyphen_load(path.c_str());
  if (d->dict != nullptr) {
    dict_ = std::move(d);
  }
}

Hyphenator::~Hyphenator() = default;

const std::string& Hyphenator::hyphenateWord(std::string_view word) {
  auto [it, inserted] = cache_.try_emplace(std::string(word));
  if (!inserted) {
    return it->second;
  }
  // The dictionaries hold lower-case patterns; positions are counted in characters.
  std::string lower;
  std::vector<std::size_t> charEnds; // byte offset in `word` after each character
  for (std::size_t pos = 0; pos < word.size();) {
    std::size_t len = 1;
    char32_t c = text::decodeUtf8(word, pos, len);
    text::appendUtf8(lower, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    pos += len;
    charEnds.push_back(pos);
  }
  std::vector<char> hyphens(lower.size() + 5, '0');
  char** rep = nullptr;
  int* pos = nullptr;
  int* cut = nullptr;
  const int rc = hnj_hyphen_hyphenate3(dict_->dict, lower.data(), static_cast<int>(lower.size()),
                                       hyphens.data(), nullptr, &rep, &pos, &cut, 2, 3, 2, 2);
  std::string out;
  out.reserve(word.size() + 8);
  std::size_t from = 0;
  for (std::size_t i = 0; rc == 0 && i + 1 < charEnds.size(); ++i) {
    // Non-standard points (rep) change letters at the break; they are skipped, not rewritten.
    if ((hyphens[i] - '0') % 2 == 1 && (rep == nullptr || rep[i] == nullptr)) {
      out.append(word.substr(from, charEnds[i] - from));
      out += kSoftHyphen;
      from = charEnds[i];
    }
  }
  out.append(word.substr(from));
  if (rep != nullptr) {
    for (std::size_t i = 0; i < lower.size(); ++i) {
      std::free(rep[i]);
    }
    std::free(rep);
  }
  std::free(pos);
  std::free(cut);
  it->second = std::move(out);
  return it->second;
}

void Hyphenator::appendHyphenated(std::string& out, std::string_view text) {
  if (!available()) {
    out.append(text);
    return;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A word is a run of letters; everything else is copied as it is.
    const std::size_t start = pos;
    std::size_t letters = 0;
    std::size_t len = 1;
    while (pos < text.size() && isLetter(text::decodeUtf8(text, pos, len))) {
      pos += len;
      ++letters;
    }
    if (pos == start) {
      out.append(text.substr(pos, len));
      pos += len;
      continue;
    }
    std::string_view word = text.substr(start, pos - start);
    if (letters >= kMinWordLetters && word.size() <= kMaxWordBytes) {
      out += hyphenateWord(word);
    } else {
      out.append(word);
    }
  }
}

} // namespace wrendle::manuscript
