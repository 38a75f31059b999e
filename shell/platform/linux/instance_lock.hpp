// One process owns a data directory at a time.
#pragma once

#include "base/result.hpp"

#include <string>

namespace wrendle::shell::linux_ {

// Holds an exclusive lock on `<dataDir>/instance.lock` for the life of the process. A second
// process asking for the same directory gets ErrorKind::Refused with a readable message.
class InstanceLock {
public:
  static Result<InstanceLock> acquire(const std::string& dataDir);
  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&&) = delete;
  ~InstanceLock();

private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

} // namespace wrendle::shell::linux_
