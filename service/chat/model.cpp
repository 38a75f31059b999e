#include "service/chat/model.hpp"

namespace wrendle::service::chat {

std::string_view finishReasonName(FinishReason reason) {
  switch (reason) {
  case FinishReason::Stop:
    return "stop";
  case FinishReason::Length:
    return "length";
  case FinishReason::ToolCalls:
    return "tool-calls";
  case FinishReason::ContentFilter:
    return "content-filter";
  case FinishReason::Error:
    return "error";
  case FinishReason::Other:
    return "other";
  }
  return "other";
}

} // namespace wrendle::service::chat
