// The author's browser for tests and benchmarks of the desktop client against wrendle-service:
// it opens the authorisation address on the service, fills in the sign-in form and hands the
// redirect's query to the (fake) relay, as the real browser and relay would.
#pragma once

#include "client/ports/browser.hpp"
#include "client/ports/fake_sign_in_relay.hpp"
#include "client/session/oauth.hpp"
#include "service/testing/service_harness.hpp"

#include <string>

namespace wrendle::service::testing {

class FormBrowser final : public client::ports::Browser {
public:
  FormBrowser(int port, client::ports::FakeSignInRelay& relay) : port_(port), relay_(relay) {}
  std::string email = "ada@example.com";
  std::string password = "password-ada";

private:
  Result<void> openImpl(std::string url) override {
    namespace session = client::session;
    auto query = session::parseQuery(url.substr(url.find('?') + 1));
    AuthorizeParams params;
    params.clientId = session::paramValue(query, "client_id").value_or("");
    params.redirectUri = session::paramValue(query, "redirect_uri").value_or("");
    params.scope = session::paramValue(query, "scope").value_or("");
    params.state = session::paramValue(query, "state").value_or("");
    params.codeChallenge = session::paramValue(query, "code_challenge").value_or("");
    httplib::Client client("127.0.0.1", port_);
    auto redirect = authorize(client, params, email, password);
    if (!redirect) {
      return redirect.error();
    }
    session::Params back(redirect->begin(), redirect->end());
    relay_.redirect(session::formEncode(back));
    return {};
  }
  int port_;
  client::ports::FakeSignInRelay& relay_;
};

} // namespace wrendle::service::testing
