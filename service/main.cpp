// wrendle-service: serve, or create an account for scripts and tests.
//   wrendle-service [options]                        serve until SIGINT or SIGTERM
//   wrendle-service [options] add-account EMAIL NAME the password is read from standard input
#include "service/chat/providers/providers.hpp"
#include "service/service.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

using namespace wrendle::service;

namespace {

void usage() {
  std::fprintf(
      stderr,
      "usage: wrendle-service [--data-dir DIR] [--database postgresql://...] [--host ADDR]\n"
      "                       [--port N] [--origin URL] [--client-id ID]\n"
      "                       [--redirect-uri URI]... [--threads N]\n"
      "                       [--connections-per-address N]\n"
      "                       [add-account EMAIL NAME]\n"
      "  --port 0 picks a free port; the chosen address is printed on standard output.\n"
      "  --database keeps everything in PostgreSQL instead of SQLite in the data\n"
      "    directory, so that several processes can serve one database; give its\n"
      "    password through ~/.pgpass or PGPASSWORD, not in the URI.\n"
      "  add-account reads the password from standard input.\n");
}

std::filesystem::path defaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "wrendle-service";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local/share/wrendle-service";
  return "wrendle-service-data";
}

} // namespace

int main(int argc, char** argv) {
  ServiceConfig config;
  config.dataDir = defaultDataDir();
  // A turn with the author's own provider goes to that provider's own address.
  config.chatModels =
      [endpoints = chat::providers::ProviderEndpoints{}](const chat::ProviderConfig& provider) {
        return chat::providers::makeProviderModel(provider, endpoints);
      };
  bool redirectsGiven = false;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--data-dir")
      config.dataDir = value();
    else if (arg == "--database")
      config.database = value();
    else if (arg == "--host")
      config.host = value();
    else if (arg == "--port")
      config.port = std::atoi(value().c_str());
    else if (arg == "--origin")
      config.origin = value();
    else if (arg == "--client-id")
      config.clientId = value();
    else if (arg == "--threads")
      config.threads = std::atoi(value().c_str());
    else if (arg == "--connections-per-address")
      config.connections.connectionsPerAddress = std::atoi(value().c_str());
    else if (arg == "--redirect-uri") {
      if (!redirectsGiven)
        config.redirectUris.clear();
      redirectsGiven = true;
      config.redirectUris.push_back(value());
    } else if (arg == "-h" || arg == "--help") {
      usage();
      return 0;
    } else if (arg.rfind("--", 0) == 0) {
      usage();
      return 2;
    } else {
      positional.push_back(arg);
    }
  }
  if (config.port < 0 || config.port > 65535) {
    usage();
    return 2;
  }

  // Signals are taken by one thread with sigwait, so block them before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  SystemClock clock;
  auto service = Service::open(config, clock);
  if (!service) {
    logLine(service.error().message);
    return 1;
  }

  if (!positional.empty()) {
    if (positional.size() != 3 || positional[0] != "add-account") {
      usage();
      return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r')
      password.pop_back();
    auto account = (*service)->addAccount(positional[1], positional[2], password);
    if (!account) {
      logLine("add-account: " + account.error().message);
      return 1;
    }
    std::printf("%s\n", account->id.c_str());
    return 0;
  }

  auto port = (*service)->bind();
  if (!port) {
    logLine(port.error().message);
    return 1;
  }
  std::printf("wrendle-service: listening on %s (origin %s)\n",
              (config.host + ":" + std::to_string(*port)).c_str(),
              (*service)->config().origin.c_str());
  std::fflush(stdout);
  Service* raw = service->get();
  std::thread waiter([raw, signals] {
    int sig = 0;
    sigwait(&signals, &sig);
    raw->stop();
  });
  const bool served = raw->run();
  // run() also ends on a socket failure; wake the waiter so it can be joined.
  if (waiter.joinable()) {
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
  }
  return served ? 0 : 1;
}
