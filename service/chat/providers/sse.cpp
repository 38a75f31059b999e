#include "service/chat/providers/sse.hpp"

namespace wrendle::service::chat::providers {

Result<void> SseDecoder::feed(std::string_view bytes, const Handler& handler) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c != '\r' && c != '\n')
      continue;
    if (c == '\n' && afterCr_ && i == start && partial_.empty()) {
      // The LF of a CRLF whose CR ended the previous piece or line.
      afterCr_ = false;
      start = i + 1;
      continue;
    }
    partial_.append(bytes.substr(start, i - start));
    afterCr_ = c == '\r';
    start = i + 1;
    if (afterCr_ && start < bytes.size() && bytes[start] == '\n') {
      afterCr_ = false;
      ++start;
      ++i;
    }
    std::string text = std::move(partial_);
    partial_.clear();
    if (Result<void> r = line(text, handler); !r)
      return r;
  }
  if (start < bytes.size()) {
    afterCr_ = false;
    partial_.append(bytes.substr(start));
  }
  if (partial_.size() + current_.data.size() > kMaxSseEventBytes)
    return fail(Error::invalid("an event of the stream is too long"));
  return okResult();
}

Result<void> SseDecoder::line(std::string_view text, const Handler& handler) {
  if (text.empty()) {
    if (!hasData_) {
      current_ = {};
      return okResult();
    }
    SseEvent done = std::move(current_);
    current_ = {};
    hasData_ = false;
    ++dispatched_;
    return handler(done);
  }
  if (text.front() == ':')
    return okResult();
  std::size_t colon = text.find(':');
  std::string_view name = text.substr(0, colon);
  std::string_view value =
      colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  if (!value.empty() && value.front() == ' ')
    value.remove_prefix(1);
  if (name == "event") {
    current_.event = value;
  } else if (name == "data") {
    if (hasData_)
      current_.data += '\n';
    current_.data += value;
    hasData_ = true;
    if (current_.data.size() > kMaxSseEventBytes)
      return fail(Error::invalid("an event of the stream is too long"));
  }
  return okResult();
}

} // namespace wrendle::service::chat::providers
