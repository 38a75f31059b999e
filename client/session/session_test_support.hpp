// The session's test fixture: an identity provider kept in memory behind the fake HTTP client,
// the fake credential store, relay and browser, on the manual loop.
#pragma once

#include "base/runtime/manual_loop.hpp"
#include "client/ports/fake_browser.hpp"
#include "client/ports/fake_credential_store.hpp"
#include "client/ports/fake_http_client.hpp"
#include "client/ports/fake_sign_in_relay.hpp"
#include "client/session/session.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace wrendle::client::session::testing {

using ports::FakeHttpClient;
using runtime::Millis;
using runtime::Task;

constexpr const char* kOrigin = "https://svc.example";
constexpr const char* kToken = "https://id.example/token";

// The identity provider: discovery on the service, a token endpoint that issues numbered
// tokens and rotates refresh tokens, userinfo and revocation. Fields script its answers.
struct Provider {
  int discoveryStatus = 200;
  std::string discoveryBody = R"({"authorization_endpoint":"https://id.example/authorize",
    "token_endpoint":"https://id.example/token","userinfo_endpoint":"https://id.example/me",
    "revocation_endpoint":"https://id.example/revoke","issuer":"https://id.example"})";
  int tokenStatus = 200;
  std::string failureBody = "invalid_grant";
  std::optional<std::string> tokenBody; // instead of the numbered tokens
  bool rotate = true;                   // a new refresh token with every refresh
  bool sameRefresh = false;             // answer the refresh token it was given
  bool withExpiry = true;
  bool refuseRefresh = false;
  std::string userinfo = R"({"given_name":"Ann","family_name":"Lee","email":"a@x"})";
  int issued = 0;
  int discoveries = 0;
  std::vector<std::string> tokenForms;
  std::vector<std::string> revoked;

  Result<FakeHttpClient::Reply> route(const ports::HttpRequest& r) {
    if (r.url == std::string(kOrigin) + "/.well-known/oauth-authorization-server") {
      ++discoveries;
      return FakeHttpClient::json(discoveryStatus, discoveryBody);
    }
    if (r.url == kToken) {
      tokenForms.push_back(r.body);
      if (refuseRefresh && paramValue(parseQuery(r.body), "grant_type") == "refresh_token") {
        return FakeHttpClient::json(400, "invalid_grant");
      }
      if (tokenStatus != 200) {
        return FakeHttpClient::json(tokenStatus, failureBody);
      }
      if (tokenBody) {
        return FakeHttpClient::json(200, *tokenBody);
      }
      ++issued;
      auto form = parseQuery(r.body);
      json answer = {{"access_token", "at-" + std::to_string(issued)}};
      if (withExpiry) {
        answer["expires_in"] = 3600;
      }
      if (sameRefresh) {
        answer["refresh_token"] = *paramValue(form, "refresh_token");
      } else if (rotate) {
        answer["refresh_token"] = "rt-" + std::to_string(issued);
      }
      return FakeHttpClient::json(200, answer.dump());
    }
    if (r.url == "https://id.example/me") {
      return FakeHttpClient::json(200, userinfo);
    }
    if (r.url == "https://id.example/revoke") {
      revoked.push_back(*paramValue(parseQuery(r.body), "token"));
      return FakeHttpClient::json(200, "{}");
    }
    return FakeHttpClient::json(404, "not here");
  }
};

// A started task's result, filled when it ends.
template <typename T> struct Outcome {
  std::shared_ptr<std::optional<Result<T>>> value = std::make_shared<std::optional<Result<T>>>();
  bool done() const { return value->has_value(); }
  const Result<T>& result() const { return **value; }
};

template <typename T>
Task<void> capture(Task<T> task, std::shared_ptr<std::optional<Result<T>>> out) {
  Result<T> r = co_await std::move(task);
  out->emplace(std::move(r));
}

struct Fixture {
  runtime::ManualLoop loop;
  FakeHttpClient http{loop};
  ports::FakeCredentialStore store;
  ports::FakeSignInRelay relay{loop};
  ports::FakeBrowser browser;
  Provider provider;
  Session session{loop, ports::Ports{http, store, relay, browser}, settings()};
  runtime::TaskScope scope;

  Fixture() {
    http.setRoute([this](const ports::HttpRequest& r) { return provider.route(r); });
  }

  static SessionSettings settings() {
    SessionSettings s;
    s.serviceOrigin = kOrigin;
    s.production.clientId = "client-abcdefghij";
    return s;
  }

  template <typename T> Outcome<T> start(Task<T> task) {
    Outcome<T> out;
    scope.spawn(capture(std::move(task), out.value));
    loop.runUntilIdle();
    return out;
  }

  // Runs signIn, answering the browser with `reply` built from the state it was sent.
  Result<void> signIn(const std::function<std::string(const std::string&)>& reply =
                          [](const std::string& state) { return "code=c1&state=" + state; }) {
    Outcome<void> out = start(session.signIn());
    if (out.done()) {
      return out.result();
    }
    EXPECT_FALSE(browser.opened.empty());
    std::string url = browser.opened.back();
    auto state = paramValue(parseQuery(url.substr(url.find('?') + 1)), "state");
    relay.redirect(reply(state.value_or("")));
    loop.runUntilIdle();
    EXPECT_TRUE(out.done());
    return out.done() ? out.result() : Error::internal("sign-in did not finish");
  }

  int tokenRequests() const { return static_cast<int>(provider.tokenForms.size()); }
};

} // namespace wrendle::client::session::testing
