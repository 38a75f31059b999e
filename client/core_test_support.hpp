// A Core on a manual loop with fake ports and a recording page sink, for the tests of the core
// and of its features.
#pragma once

#include "base/runtime/manual_loop.hpp"
#include "client/core.hpp"
#include "client/ports/fake_browser.hpp"
#include "client/ports/fake_credential_store.hpp"
#include "client/ports/fake_device_records.hpp"
#include "client/ports/fake_http_client.hpp"
#include "client/ports/fake_offline_database.hpp"
#include "client/ports/fake_sign_in_relay.hpp"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::testing {

// Keeps every stream message the core delivers, parsed.
class RecordingSink final : public ui::PageSink {
public:
  std::vector<nlohmann::json> messages;

private:
  void deliverImpl(std::string text) override { messages.push_back(nlohmann::json::parse(text)); }
};

struct CoreFixture {
  using Records = std::map<std::string, std::string>;

  // `records` are the device's records when the core starts; `recordsError` makes reading them
  // fail.
  explicit CoreFixture(CoreConfig config = {}, Records seeded = {},
                       std::optional<Error> recordsError = std::nullopt)
      : records(seedRecords(std::move(seeded), std::move(recordsError))),
        core(loop, sink, ports(), {records, chrome, offline, network}, std::move(config)) {}

  ports::Ports ports() { return {http, credentials, signIn, browser}; }

  static ports::FakeDeviceRecords seedRecords(Records seeded, std::optional<Error> error) {
    ports::FakeDeviceRecords out;
    out.texts = std::move(seeded);
    out.readError = std::move(error);
    return out;
  }

  // Sends a command, runs the loop until idle and answers what the core answered (nullopt:
  // no answer yet).
  std::optional<Result<nlohmann::json>> call(const std::string& name, nlohmann::json args) {
    std::optional<Result<nlohmann::json>> out;
    core.command(name, std::move(args), [&out](Result<std::string> r) {
      out = r.ok() ? Result<nlohmann::json>(nlohmann::json::parse(r.value()))
                   : Result<nlohmann::json>(r.error());
    });
    loop.runUntilIdle();
    return out;
  }
  // An intent that answers once the page has applied its effect: runs the loop, acknowledging
  // the patches that ask for it as the page would, until the answer comes.
  Result<nlohmann::json> intent(const std::string& name, nlohmann::json args) {
    auto out = std::make_shared<std::optional<Result<nlohmann::json>>>();
    core.command(name, std::move(args), [out](Result<std::string> r) {
      *out = r.ok() ? Result<nlohmann::json>(nlohmann::json::parse(r.value()))
                    : Result<nlohmann::json>(r.error());
    });
    for (int round = 0; round < 10 && !out->has_value(); ++round) {
      loop.runUntilIdle();
      for (const nlohmann::json& message : sink.messages) {
        if (message.value("ack", false)) {
          core.command("ui.ack", nlohmann::json{{"gen", message["gen"]}, {"seq", message["seq"]}},
                       [](Result<std::string>) {});
        }
      }
      loop.runUntilIdle();
    }
    EXPECT_TRUE(out->has_value()) << name << ": no answer";
    return out->has_value() ? **out : Result<nlohmann::json>(Error::internal("no answer"));
  }
  // The same for a command that must succeed at once.
  nlohmann::json callOk(const std::string& name, nlohmann::json args) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer && answer->ok())
        << name << ": " << (answer ? answer->error().message : "no answer");
    return answer && answer->ok() ? answer->value() : nlohmann::json();
  }

  runtime::ManualLoop loop;
  RecordingSink sink;
  ports::FakeHttpClient http{loop};
  ports::FakeCredentialStore credentials;
  ports::FakeSignInRelay signIn{loop};
  ports::FakeBrowser browser;
  ports::FakeDeviceRecords records;
  ports::FakeWindowChrome chrome;
  ports::FakeOfflineDatabase offline;
  ports::FakeNetworkMonitor network;
  Core core;
};

} // namespace wrendle::client::testing
