#include "base/result.hpp"

namespace wrendle {

const char* errorKindName(ErrorKind kind) noexcept {
  switch (kind) {
  case ErrorKind::Invalid:
    return "invalid";
  case ErrorKind::NotFound:
    return "not_found";
  case ErrorKind::Refused:
    return "refused";
  case ErrorKind::Offline:
    return "offline";
  case ErrorKind::Tls:
    return "tls";
  case ErrorKind::Timeout:
    return "timeout";
  case ErrorKind::Cancelled:
    return "cancelled";
  case ErrorKind::Http:
    return "http";
  case ErrorKind::Io:
    return "io";
  case ErrorKind::Internal:
    return "internal";
  }
  return "internal";
}

} // namespace wrendle
