// FaultProxy: a loopback HTTP proxy of our own between the core's HTTP port and the real service,
// for replay tests. Each connection carries one request (the client closes after the answer);
// the proxy reads it whole and then, by a seeded draw or a fault queued for the next request:
//
// | fault      | what the client sees                        | did the service get it? |
// |------------|---------------------------------------------|-------------------------|
// | Pass       | the service's answer                        | yes                     |
// | DropBefore | the connection closed, no answer (Offline)  | no                      |
// | DropAfter  | the connection closed, no answer (Offline)  | yes: its answer is lost |
// | Error500   | 500 "proxy failure"                         | no                      |
// | Delay      | the answer, 5-40 ms late                    | yes                     |
//
// The target port may change at any time (the service restarted); while nothing listens there
// the client sees a dropped connection. Binds 127.0.0.1 only.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace wrendle::client::testing {

class FaultProxy {
public:
  enum class Fault { Pass, DropBefore, DropAfter, Error500, Delay };
  // Percent chances of each fault for requests with no queued fault.
  struct Odds {
    int dropBefore = 0;
    int dropAfter = 0;
    int error500 = 0;
    int delay = 0;
  };

  FaultProxy(int targetPort, std::uint32_t seed);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void setTarget(int port) { target_ = port; }
  void setOdds(Odds odds);
  // The fault of the next request, before any draw (FIFO).
  void queue(Fault fault);

  // How many requests met each fault so far.
  std::atomic<int> passed{0}, droppedBefore{0}, droppedAfter{0}, failed{0}, delayed{0};

private:
  void serve();
  void handle(int client);
  Fault next();

  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> target_;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  Odds odds_;
  std::deque<Fault> queued_;
  std::mt19937 random_;
  std::thread thread_;
};

} // namespace wrendle::client::testing
