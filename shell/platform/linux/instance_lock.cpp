#include "shell/platform/linux/instance_lock.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace wrendle::shell::linux_ {

Result<InstanceLock> InstanceLock::acquire(const std::string& dataDir) {
  std::string path = dataDir + "/instance.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Error::io("cannot open " + path + ": " + std::strerror(errno));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      return Error::refused("Wrendle is already running with the data directory " + dataDir +
                            ". Switch to its window, or quit it first.");
    }
    return Error::io("cannot lock " + path + ": " + std::strerror(err));
  }
  // The pid helps whoever looks at the directory; the lock itself is what counts.
  std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] auto n = ::write(fd, pid.data(), pid.size());
  }
  return InstanceLock(fd);
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

} // namespace wrendle::shell::linux_
