#include "client/chat/partial_json.hpp"

#include "base/json.hpp"

#include <cctype>
#include <string>

namespace wrendle::client::chat {

using nlohmann::json;

namespace {

// A recursive reading that treats the end of the text as "everything open closes here".
// Nesting is bounded so that a text of a million `[` cannot exhaust the stack.
constexpr int kMaxDepth = 512;

class PartialReader {
public:
  explicit PartialReader(std::string_view text) : s_(text) {}

  // The value at the current position: a value (complete or closed early), or nullopt when
  // nothing of it can be read yet. Sets bad_ when the text cannot be JSON.
  std::optional<json> value(int depth) {
    skipSpace();
    if (atEnd()) {
      return std::nullopt;
    }
    if (depth > kMaxDepth) {
      bad_ = true;
      return std::nullopt;
    }
    const char c = s_[pos_];
    if (c == '{') {
      return object(depth);
    }
    if (c == '[') {
      return array(depth);
    }
    if (c == '"') {
      std::optional<std::string> text = string();
      if (!text) {
        return std::nullopt;
      }
      return json(std::move(*text));
    }
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      return number();
    }
    return literal();
  }

  bool bad() const { return bad_; }
  bool atEnd() const { return pos_ >= s_.size(); }
  void skipSpace() {
    while (!atEnd() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }

private:
  json object(int depth) {
    json out = json::object();
    ++pos_; // {
    for (;;) {
      skipSpace();
      if (atEnd()) {
        return out;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        return out;
      }
      if (s_[pos_] != '"') {
        bad_ = true;
        return out;
      }
      const bool keyClosed = closes();
      std::optional<std::string> key = string();
      if (!key || !keyClosed) {
        return out; // the key is still arriving
      }
      skipSpace();
      if (atEnd()) {
        return out;
      }
      if (s_[pos_] != ':') {
        bad_ = true;
        return out;
      }
      ++pos_;
      std::optional<json> member = value(depth + 1);
      if (bad_ || !member) {
        return out;
      }
      out[*key] = std::move(*member);
      skipSpace();
      if (atEnd()) {
        return out;
      }
      if (s_[pos_] == ',') {
        ++pos_;
      } else if (s_[pos_] != '}') {
        bad_ = true;
        return out;
      }
    }
  }

  json array(int depth) {
    json out = json::array();
    ++pos_; // [
    for (;;) {
      skipSpace();
      if (atEnd()) {
        return out;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return out;
      }
      std::optional<json> item = value(depth + 1);
      if (bad_ || !item) {
        return out;
      }
      out.push_back(std::move(*item));
      skipSpace();
      if (atEnd()) {
        return out;
      }
      if (s_[pos_] == ',') {
        ++pos_;
      } else if (s_[pos_] != ']') {
        bad_ = true;
        return out;
      }
    }
  }

  // Whether the string starting at pos_ has its closing quote in the text.
  bool closes() const {
    for (std::size_t i = pos_ + 1; i < s_.size(); ++i) {
      if (s_[i] == '\\') {
        ++i;
      } else if (s_[i] == '"') {
        return true;
      }
    }
    return false;
  }

  // A string, closed at the end of the text when its quote has not arrived; an unfinished
  // escape is left out. The escapes are undone by the JSON reader itself.
  std::optional<std::string> string() {
    const std::size_t start = pos_;
    std::size_t i = pos_ + 1;
    std::size_t complete = i; // the text up to here reads as a string body
    while (i < s_.size() && s_[i] != '"') {
      if (static_cast<unsigned char>(s_[i]) < 0x20) {
        bad_ = true;
        return std::nullopt;
      }
      if (s_[i] == '\\') {
        const std::size_t escape = s_[i + 1 < s_.size() ? i + 1 : i] == 'u' ? 6 : 2;
        if (i + escape > s_.size()) {
          break;
        }
        i += escape;
      } else {
        ++i;
      }
      complete = i;
    }
    const bool closed = i < s_.size() && s_[i] == '"';
    pos_ = closed ? i + 1 : s_.size();
    std::string quoted(s_.substr(start, (closed ? i : complete) - start));
    quoted.push_back('"');
    Result<json> read = parseJson(quoted);
    if (!read.ok() || !read->is_string()) {
      // A cut inside a UTF-16 surrogate pair or a bad escape: keep what reads.
      if (closed) {
        bad_ = true;
        return std::nullopt;
      }
      return std::string();
    }
    return read->get<std::string>();
  }

  std::optional<json> number() {
    const std::size_t start = pos_;
    while (!atEnd() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '-' ||
                        s_[pos_] == '+' || s_[pos_] == '.' || s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
    }
    std::string_view text = s_.substr(start, pos_ - start);
    const bool last = atEnd();
    // At the end of the text, drop what cannot end a number yet ("12.", "1e", "-").
    while (last && !text.empty() && !std::isdigit(static_cast<unsigned char>(text.back()))) {
      text.remove_suffix(1);
    }
    if (text.empty()) {
      return std::nullopt;
    }
    Result<json> read = parseJson(text);
    if (!read.ok() || !read->is_number()) {
      bad_ = true;
      return std::nullopt;
    }
    return std::move(read).value();
  }

  std::optional<json> literal() {
    static constexpr std::string_view kWords[] = {"true", "false", "null"};
    for (std::string_view word : kWords) {
      const std::string_view rest = s_.substr(pos_, word.size());
      if (!word.starts_with(rest)) {
        continue;
      }
      if (rest.size() < word.size() && pos_ + rest.size() < s_.size()) {
        continue;
      }
      pos_ += rest.size();
      return word == "true" ? json(true) : word == "false" ? json(false) : json(nullptr);
    }
    bad_ = true;
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  bool bad_ = false;
};

} // namespace

std::optional<json> readPartialJson(std::string_view text) {
  Result<json> whole = parseJson(text);
  if (whole.ok()) {
    return std::move(whole).value();
  }
  PartialReader reader(text);
  std::optional<json> value = reader.value(0);
  reader.skipSpace();
  if (reader.bad() || !reader.atEnd()) {
    return std::nullopt;
  }
  return value;
}

} // namespace wrendle::client::chat
