#include "service/testing/pg_server.hpp"

#include "service/pg/pg.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wrendle::service::testing {
namespace {

namespace fs = std::filesystem;

// The system user that runs the server when we are root (initdb will not run as root).
constexpr const char* kServerUser = "postgres";
// How long start-up and shutdown may take before we call the server broken.
constexpr auto kStopWait = std::chrono::seconds(30);

fs::path binDir() {
  if (const char* dir = std::getenv("WRENDLE_PG_BIN"); dir && *dir)
    return dir;
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec))
    if (fs::exists(entry.path() / "bin/initdb") && fs::exists(entry.path() / "bin/pg_ctl"))
      found.push_back(entry.path() / "bin");
  if (found.empty())
    throw std::runtime_error("PostgreSQL is not installed: no initdb and pg_ctl under "
                             "/usr/lib/postgresql/*/bin (./wrendle setup installs the "
                             "`postgresql` package)");
  // Version directories are numbers: the longest name, then the greatest, is the newest.
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    const auto va = a.parent_path().filename().string(), vb = b.parent_path().filename().string();
    return va.size() != vb.size() ? va.size() < vb.size() : va < vb;
  });
  return found.back();
}

// A TCP port nobody listens on right now. The server does not listen on TCP; the number only
// names its socket, and a free one keeps it apart from a server the machine itself runs.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0)
      ::close(fd);
    throw std::runtime_error("could not find a free port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `argv` (as the server's user when we are root) with its output appended to `log`;
// answers the exit status.
int runProgram(std::vector<std::string> argv, const fs::path& log) {
  if (::geteuid() == 0)
    argv.insert(argv.begin(), {"runuser", "-u", kServerUser, "--"});
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0)
    throw std::runtime_error("fork failed");
  if (child == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool plainName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

} // namespace

PgServer::PgServer() {
  const fs::path bin = binDir();
  std::string pattern = (fs::temp_directory_path() / "wrendle-pg.XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed for the PostgreSQL directory");
  dir_ = pattern;
  try {
    start(bin);
  } catch (...) {
    stop();
    throw;
  }
}

void PgServer::start(const fs::path& bin) {
  if (::geteuid() == 0) {
    const passwd* user = ::getpwnam(kServerUser);
    if (!user || ::chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0)
      throw std::runtime_error(std::string("PostgreSQL tests run as root need the `") +
                               kServerUser + "` system user (./wrendle setup installs it)");
  }
  port_ = freePort();
  // Our own output goes to setup.log; the server writes server.log itself (as its own user).
  const fs::path setupLog = dir_ / "setup.log", serverLog = dir_ / "server.log";
  auto failWithLog = [&](const std::string& what) {
    throw std::runtime_error(what + "\n" + readFile(setupLog) + readFile(serverLog));
  };
  if (runProgram({(bin / "initdb").string(), "-D", (dir_ / "data").string(), "-U", "postgres", "-A",
                  "trust", "-E", "UTF8", "--no-locale", "--no-sync"},
                 setupLog) != 0)
    failWithLog("initdb failed");
  // Throw-away data: no fsync. No TCP listener; the socket lives in the private directory.
  const std::string options = "-p " + std::to_string(port_) + " -k " + dir_.string() +
                              " -c listen_addresses= -c fsync=off -c full_page_writes=off"
                              " -c max_connections=300";
  if (runProgram({(bin / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-l",
                  serverLog.string(), "-w", "-t", "60", "-o", options, "start"},
                 setupLog) != 0)
    failWithLog("pg_ctl start failed");
  std::istringstream(readFile(dir_ / "data/postmaster.pid")) >> pid_;
  if (pid_ <= 0)
    failWithLog("the PostgreSQL server left no pid");
}

PgServer::~PgServer() {
  stop();
}

void PgServer::stop() {
  if (pid_ <= 0) // a start that failed half-way may still have left a server behind
    std::istringstream(readFile(dir_ / "data/postmaster.pid")) >> pid_;
  // Fast shutdown: the server ends its sessions and removes its pid file on the way out.
  if (pid_ > 0 && ::kill(pid_, SIGINT) == 0) {
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    while (fs::exists(dir_ / "data/postmaster.pid") && ::kill(pid_, 0) == 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

PgServer& PgServer::shared() {
  static PgServer server;
  return server;
}

std::string PgServer::uri(const std::string& name) const {
  return "postgresql:///" + name + "?host=" + dir_.string() + "&port=" + std::to_string(port_) +
         "&user=postgres";
}

void PgServer::createDatabase(const std::string& name, const std::string& copyOf) {
  // Names cannot be bound as parameters; these are the tests' own, and checked.
  if (!plainName(name) || (!copyOf.empty() && !plainName(copyOf)))
    throw std::invalid_argument("database names are [a-z0-9_]: " + name);
  pg::Connection admin(uri("postgres"));
  admin.script(("CREATE DATABASE " + name + (copyOf.empty() ? "" : " TEMPLATE " + copyOf)).c_str());
}

std::string PgServer::freshName(const std::string& prefix) {
  return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter_);
}

} // namespace wrendle::service::testing
