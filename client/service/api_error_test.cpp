#include "client/service/api_error.hpp"
#include "client/service/timestamps.hpp"

#include <gtest/gtest.h>

namespace wrendle::client::service {
namespace {

TEST(ApiErrorMessage, PagesBodiesAndStatusText) {
  const std::string page =
      "/api/v1/x is not on this server (it answered with a page, not JSON). The API is "
      "https://svc; an endpoint that only exists on a branch will 404 here until it is deployed.";
  struct Row {
    const char* label;
    std::string body;
    std::string statusText;
    std::string origin;
    std::string expected;
  };
  const Row rows[] = {
      {"doctype", "<!DOCTYPE html><p>nope", "Not Found", "https://svc", page},
      {"html first", "<html>", "", "https://svc", page},
      {"html inside", "\n  <head></head><html>", "", "https://svc", page},
      {"page behind the dev proxy", "<html>", "", "",
       "/api/v1/x is not on this server (it answered with a page, not JSON). The API is the dev "
       "proxy target; an endpoint that only exists on a branch will 404 here until it is "
       "deployed."},
      {"JSON body cut to 300", "{\"e\":\"" + std::string(400, 'z') + "\"}", "", "https://svc",
       "{\"e\":\"" + std::string(294, 'z')},
      {"empty body: status text", "", "Gone Fishing", "https://svc", "Gone Fishing"},
      {"empty body, no status text (HTTP/2)", "", "", "https://svc", "Not Found"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(apiErrorMessage(404, row.statusText, "/api/v1/x", row.body, row.origin), row.expected)
        << row.label;
  }
  // 300 characters are UTF-16 units: an emoji counts two and is never split.
  std::string emoji;
  for (int i = 0; i < 200; ++i) {
    emoji += "\xF0\x9F\x98\x80";
  }
  EXPECT_EQ(apiErrorMessage(500, "", "/p", emoji, "o").size(), 150u * 4);
}

TEST(ApiErrorMessage, WarnLineNamesClaimsNeverTheToken) {
  session::TokenDescription token{"https://iss", "client", 42};
  EXPECT_EQ(accessWarnLine(401, "/api/v1/projects", "https://svc", token),
            "api 401 /api/v1/projects \u2192 server=https://svc issuer=https://iss azp=client "
            "expiresIn=42s");
  EXPECT_EQ(accessWarnLine(404, "/p", "", session::TokenDescription{"none", "none", {}}),
            "api 404 /p \u2192 server=dev proxy issuer=none azp=none expiresIn=?s");
  EXPECT_EQ(accessWarnLine(403, "/p", "o", std::nullopt),
            "api 403 /p \u2192 server=o issuer=unreadable azp=unreadable expiresIn=?s");
}

TEST(Timestamps, PatternAndCanonicalForm) {
  struct Row {
    const char* text;
    const char* canonical; // nullptr: stays text
  };
  const Row rows[] = {
      {"2026-03-01T08:00:00Z", "2026-03-01T08:00:00.000Z"},
      {"2026-03-01T08:00:00.5Z", "2026-03-01T08:00:00.500Z"},
      {"2026-03-01T08:00:00.123456Z", "2026-03-01T08:00:00.123Z"},
      {"2026-03-01T10:30:00+02:30", "2026-03-01T08:00:00.000Z"},
      {"2026-03-01T00:00:00-01:00", "2026-03-01T01:00:00.000Z"},
      {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
      {"2026-03-01T08:00:00", nullptr},
      {"2026-03-01 08:00:00Z", nullptr},
      {"2026-03-01T08:00:00.Z", nullptr},
      {"2026-03-01T08:00:00+0200", nullptr},
      {" 2026-03-01T08:00:00Z", nullptr},
      {"2026-13-01T08:00:00Z", nullptr}, // matches the pattern, names no instant
      {"2026-02-30T08:00:00Z", nullptr},
  };
  for (const auto& row : rows) {
    json converted = convertTimestamps(json(row.text));
    EXPECT_EQ(converted, json(row.canonical ? row.canonical : row.text)) << row.text;
  }
  EXPECT_EQ(formatIsoTimestamp(0), "1970-01-01T00:00:00.000Z");
}

TEST(Timestamps, ConvertedAtAnyDepthTitlesIncluded) {
  json answer = json::parse(R"({"projects":[{"title":"2026-01-02T03:04:05Z","updatedAt":
    "2026-01-02T03:04:05+01:00","documents":[{"n":1,"createdAt":"2026-01-02T03:04:05.1Z"}]}],
    "note":"on 2026-01-02T03:04:05Z"})");
  json expected = json::parse(R"({"projects":[{"title":"2026-01-02T03:04:05.000Z","updatedAt":
    "2026-01-02T02:04:05.000Z","documents":[{"n":1,"createdAt":"2026-01-02T03:04:05.100Z"}]}],
    "note":"on 2026-01-02T03:04:05Z"})");
  EXPECT_EQ(convertTimestamps(answer), expected);
}

} // namespace
} // namespace wrendle::client::service
