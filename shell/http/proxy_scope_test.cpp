#include "shell/http/proxy_scope.hpp"

#include <gtest/gtest.h>

namespace wrendle::shell::http {
namespace {

const std::vector<std::string> kOrigins = {"https://service.example", "https://staging.example",
                                           "https://id.example", "https://id-staging.example:8443"};

TEST(ProxyScope, AllowsExactlyTheConfiguredOriginsAndLoopback) {
  Result<ProxyScope> scope = ProxyScope::create(kOrigins);
  ASSERT_TRUE(scope) << scope.error().message;

  struct Row {
    const char* url;
    bool allowed;
    const char* refusedOrigin; // named in the refusal; nullptr for allowed rows
  };
  const Row rows[] = {
      // The configured origins, any path.
      {"https://service.example/api/v1/projects?x=1#f", true, nullptr},
      {"https://service.example", true, nullptr},
      {"https://service.example:443/a", true, nullptr},
      {"https://staging.example/a", true, nullptr},
      {"https://id.example/oauth/token", true, nullptr},
      {"https://id-staging.example:8443/", true, nullptr},
      // Scheme and host compare without case, as URLs do.
      {"HTTPS://Service.EXAMPLE/a", true, nullptr},
      // Loopback over plain HTTP at any port.
      {"http://127.0.0.1:5274/", true, nullptr},
      {"http://127.0.0.1:1/x", true, nullptr},
      {"http://localhost:65535/x", true, nullptr},
      {"http://localhost/", true, nullptr},
      {"HTTP://LOCALHOST:5274/", true, nullptr},
      // Numeric spellings of 127.0.0.1 are 127.0.0.1 to the parser and to the request alike.
      {"http://2130706433/", true, nullptr},

      // Lookalike hosts.
      {"https://service.example.evil.example/", false, "https://service.example.evil.example"},
      {"https://evilservice.example/", false, "https://evilservice.example"},
      {"https://service.example./", false, "https://service.example."},
      {"https://xservice.example/", false, "https://xservice.example"},
      {"http://127.0.0.1.evil.example/", false, "http://127.0.0.1.evil.example"},
      {"http://localhost.:80/", false, "http://localhost."},
      {"http://localhost.evil.example:5274/", false, "http://localhost.evil.example:5274"},
      // User info: the host is what follows the "@".
      {"https://service.example@evil.example/", false, "https://evil.example"},
      {"https://service.example%2F@evil.example/", false, "https://evil.example"},
      {"https://user:pw@service.example/", false, "https://service.example"},
      // Wrong scheme or port for a configured origin.
      {"http://service.example/", false, "http://service.example"},
      {"https://service.example:8443/", false, "https://service.example:8443"},
      {"https://id-staging.example/", false, "https://id-staging.example"},
      {"ftp://service.example/", false, "ftp://service.example"},
      // Loopback only by these two names and only over plain HTTP.
      {"https://127.0.0.1:5274/", false, "https://127.0.0.1:5274"},
      {"http://[::1]:5274/", false, "http://[::1]:5274"},
      {"http://[::ffff:127.0.0.1]/", false, "http://[::ffff:127.0.0.1]"},
      {"http://127.0.0.2/", false, "http://127.0.0.2"},
      {"http://0.0.0.0:5274/", false, "http://0.0.0.0:5274"},
      // Arbitrary hosts.
      {"https://example.org/", false, "https://example.org"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    Result<ParsedUrl> r = scope->check(row.url);
    if (row.allowed) {
      EXPECT_TRUE(r) << r.error().message;
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Refused) << r.error().message;
    const std::string& m = r.error().message;
    EXPECT_EQ(m.substr(m.rfind(' ') + 1), row.refusedOrigin);
  }
}

TEST(ProxyScope, RefusesTextThatIsNotAnAbsoluteUrl) {
  Result<ProxyScope> scope = ProxyScope::create(kOrigins);
  ASSERT_TRUE(scope);
  for (const char* url :
       {"", "/api/v1/projects", "service.example/a", "http://", "http://:80/", "file:///etc/passwd",
        "javascript:alert(1)", "http://a b/", "http://localhost:99999/"}) {
    SCOPED_TRACE(url);
    Result<ParsedUrl> r = scope->check(url);
    ASSERT_FALSE(r);
    // file: parses (curl knows it) and is then outside the scope; the rest do not parse.
    EXPECT_TRUE(r.error().kind == ErrorKind::Invalid || r.error().kind == ErrorKind::Refused)
        << r.error().message;
  }
  Result<ParsedUrl> withNul = scope->check(std::string_view("http://localhost\0.evil/", 23));
  ASSERT_FALSE(withNul);
  EXPECT_EQ(withNul.error().kind, ErrorKind::Invalid);
}

TEST(ProxyScope, TheCheckedUrlIsTheOneThatIsFetched) {
  Result<ProxyScope> scope = ProxyScope::create(kOrigins);
  ASSERT_TRUE(scope);
  Result<ParsedUrl> r = scope->check("https:/service.example/a/b?q=1");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->url, "https://service.example/a/b?q=1");
  EXPECT_EQ(r->origin(), "https://service.example");
}

TEST(ProxyScope, ConfiguredOriginsMustBeBareHttpsOrigins) {
  for (const char* bad : {"http://service.example", "https://service.example/api",
                          "https://u@service.example", "https://service.example/?q", "nonsense"}) {
    SCOPED_TRACE(bad);
    Result<ProxyScope> scope = ProxyScope::create({bad});
    ASSERT_FALSE(scope);
    EXPECT_EQ(scope.error().kind, ErrorKind::Invalid);
  }
  EXPECT_TRUE(ProxyScope::create({"https://service.example/"}));
}

} // namespace
} // namespace wrendle::shell::http
