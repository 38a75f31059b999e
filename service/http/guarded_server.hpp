// The service's HTTP server: cpp-httplib's, with two guards the library does not have.
//
// | guard               | why                                                                  |
// |---------------------|----------------------------------------------------------------------|
// | a deadline for the  | the library times each read only, so a client that sends a header   |
// | request head        | line every few seconds held a worker for as long as it liked: 70    |
// |                     | such connections left none of the 64 for anyone else                 |
// | connections per     | a head deadline frees a worker only after the deadline; one address  |
// | address             | opening connections without end would still hold every worker       |
//
// The head (request line and headers) must be complete within `headDeadlineMs` of the request's
// first byte; past it the connection is closed. An address holding `connectionsPerAddress`
// connections has its next one answered 503 and closed. Behind a proxy every connection comes
// from the proxy's address: raise the cap there (the proxy does the per-client limiting).
//
// The connection itself is read and written here (GuardedStream), as the library does: a
// buffer for the header reader's byte-by-byte reads, a wait for the socket only when a read or
// write would block (the library waited before every call), the read and write timeouts.
#pragma once

#include <httplib.h>
#include <mutex>
#include <string>
#include <unordered_map>

namespace wrendle::service::http {

struct ConnectionLimits {
  int headDeadlineMs = 10'000;    // a head arrives in one or two reads from any real client
  int connectionsPerAddress = 32; // half the default workers: one address never takes them all
};

class GuardedServer final : public httplib::Server {
public:
  explicit GuardedServer(ConnectionLimits limits = {}) : limits_(limits) {}
  // Before the server runs.
  void setLimits(ConnectionLimits limits) { limits_ = limits; }

private:
  // Overrides the library's per-connection routine (virtual in its header); runs on a worker.
  bool process_and_close_socket(socket_t sock) override;
  bool admit(const std::string& address);
  void release(const std::string& address);

  ConnectionLimits limits_;
  std::mutex mutex_;
  std::unordered_map<std::string, int> open_; // guarded by mutex_
};

} // namespace wrendle::service::http
