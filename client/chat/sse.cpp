#include "client/chat/sse.hpp"

#include "base/text.hpp"

namespace wrendle::client::chat {

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
} // namespace

Result<std::vector<std::string>> SseDecoder::feed(std::string_view bytes) {
  std::vector<std::string> out;
  while (!bytes.empty()) {
    if (afterCr_ && bytes.front() == '\n') {
      bytes.remove_prefix(1); // the LF of a CRLF whose CR ended the line
    }
    afterCr_ = false;
    const std::size_t end = bytes.find_first_of("\r\n");
    line_.append(bytes.substr(0, end));
    if (end == std::string_view::npos) {
      break;
    }
    afterCr_ = bytes[end] == '\r';
    bytes.remove_prefix(end + 1);
    line(line_, out);
    line_.clear();
  }
  if (line_.size() + data_.size() > kMaxEventBytes) {
    return Error::invalid("The response sent an event larger than " +
                          std::to_string(kMaxEventBytes >> 20) + " MB.");
  }
  return out;
}

void SseDecoder::line(std::string_view text, std::vector<std::string>& out) {
  if (!started_) {
    started_ = true;
    if (text.starts_with(kByteOrderMark)) {
      text.remove_prefix(kByteOrderMark.size());
    }
  }
  if (text.empty()) {
    if (hasData_) {
      data_.pop_back(); // the LF after the last data line
      out.push_back(wrendle::text::isValidUtf8(data_) ? std::move(data_)
                                                      : wrendle::text::toValidUtf8(data_));
    }
    data_.clear();
    hasData_ = false;
    return;
  }
  if (text.front() == ':') {
    return; // a comment (keep-alive)
  }
  const std::size_t colon = text.find(':');
  const std::string_view field = text.substr(0, colon);
  std::string_view value =
      colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  if (value.starts_with(' ')) {
    value.remove_prefix(1);
  }
  if (field == "data") {
    data_.append(value);
    data_.push_back('\n');
    hasData_ = true;
  }
}

} // namespace wrendle::client::chat
