// A throw-away PostgreSQL server for the tests and the benchmark: `initdb` into a fresh directory
// under the system temp directory, `pg_ctl start` on a free port number with its Unix socket in
// that directory and no TCP listener at all, stopped by its pid and removed at the end.
//
// The programs come from Debian's packages (/usr/lib/postgresql/<version>/bin, the newest
// version; WRENDLE_PG_BIN overrides). initdb refuses to run as root, so as root (CI) the server
// runs as the `postgres` system user the package creates, and the directory is handed to it.
// Authentication is `trust` on the socket alone; the socket's directory is private (0700) to the
// server's user, so only that user and root can reach it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace wrendle::service::testing {

class PgServer {
public:
  // Starts a server; throws std::runtime_error naming what is missing or what failed (the
  // server's log is appended), so a suite that needs PostgreSQL fails loudly, never skips.
  PgServer();
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // One server for the whole test program, started on first use.
  static PgServer& shared();

  // The connection URI of database `name` (the superuser, over the socket).
  std::string uri(const std::string& name) const;
  // Creates database `name` ([a-z0-9_] only), empty or as a copy of database `copyOf`.
  void createDatabase(const std::string& name, const std::string& copyOf = "");
  // A database name not used before in this program.
  std::string freshName(const std::string& prefix);

  int port() const { return port_; }
  const std::filesystem::path& socketDir() const { return dir_; }

private:
  void start(const std::filesystem::path& bin);
  // Stops the server (when it runs) by its pid and removes the directory.
  void stop();

  std::filesystem::path dir_;
  int port_ = 0;
  int pid_ = 0;
  int counter_ = 0;
};

} // namespace wrendle::service::testing
