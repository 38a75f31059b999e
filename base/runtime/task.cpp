#include "base/runtime/task.hpp"

#include <exception>
#include <string>

namespace wrendle::runtime::detail {

Error currentExceptionError() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    return Error::internal(std::string("exception: ") + e.what());
  } catch (...) {
    return Error::internal("exception of an unknown type");
  }
}

} // namespace wrendle::runtime::detail
