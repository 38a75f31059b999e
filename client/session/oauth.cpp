#include "client/session/oauth.hpp"

#include "base/text.hpp"

#include <array>
#include <sodium.h>

namespace wrendle::client::session {

using text::cutUtf16;
using text::toValidUtf8;
using text::trimJs;

namespace {

void ensureSodium() {
  // Idempotent and thread-safe; it fails only when the system has no random source at all.
  if (sodium_init() < 0) {
    std::abort();
  }
}

std::string base64Url(const unsigned char* bytes, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.size() - 1); // the terminating NUL
  return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
  ensureSodium();
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::optional<std::string> nonEmptyString(const json& obj, std::string_view field) {
  auto it = obj.find(field);
  if (it == obj.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::optional<std::string> stringField(const json& obj, std::string_view field) {
  auto it = obj.find(field);
  if (it == obj.end() || !it->is_string()) {
    return std::nullopt;
  }
  return it->get<std::string>();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::string formDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
               hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return toValidUtf8(out);
}

void appendFormComponent(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

} // namespace

std::string randomUrlSafe(std::size_t bytes) {
  ensureSodium();
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  return base64Url(raw.data(), raw.size());
}

std::string codeChallengeS256(std::string_view verifier) {
  ensureSodium();
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  return base64Url(digest.data(), digest.size());
}

Pkce makePkce() {
  Pkce pkce;
  pkce.verifier = randomUrlSafe(kVerifierBytes);
  pkce.challenge = codeChallengeS256(pkce.verifier);
  return pkce;
}

std::string makeState() {
  return randomUrlSafe(kStateBytes);
}

std::string discoveryStatusFailure(std::string_view origin, int status) {
  return std::string(origin) + " does not publish an authorization server document (" +
         std::to_string(status) + ").";
}

Result<AuthorizationServerDocument> parseDiscovery(std::string_view origin, std::string_view body) {
  Result<json> parsed = parseJson(body);
  std::optional<std::string> authorization;
  std::optional<std::string> token;
  if (parsed.ok() && parsed->is_object()) {
    authorization = nonEmptyString(*parsed, "authorization_endpoint");
    token = nonEmptyString(*parsed, "token_endpoint");
  }
  if (!authorization || !token) {
    return Error::invalid(std::string(origin) +
                          " published an authorization server document with no endpoints.");
  }
  return AuthorizationServerDocument{
      *authorization, *token, nonEmptyString(*parsed, "userinfo_endpoint"),
      nonEmptyString(*parsed, "issuer"), nonEmptyString(*parsed, "revocation_endpoint")};
}

std::optional<std::string> userinfoFromOpenIdConfiguration(std::string_view body) {
  Result<json> parsed = parseJson(body);
  if (!parsed.ok() || !parsed->is_object()) {
    return std::nullopt;
  }
  return nonEmptyString(*parsed, "userinfo_endpoint");
}

std::string formEncode(const Params& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    if (!out.empty()) {
      out += '&';
    }
    appendFormComponent(out, name);
    out += '=';
    appendFormComponent(out, value);
  }
  return out;
}

Params parseQuery(std::string_view query) {
  Params out;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) {
      continue;
    }
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      out.emplace_back(formDecode(pair), "");
    } else {
      out.emplace_back(formDecode(pair.substr(0, eq)), formDecode(pair.substr(eq + 1)));
    }
  }
  return out;
}

std::optional<std::string> paramValue(const Params& params, std::string_view name) {
  for (const auto& [n, v] : params) {
    if (n == name) {
      return v;
    }
  }
  return std::nullopt;
}

std::string buildAuthorizeUrl(std::string_view endpoint, const AuthorizeRequest& request) {
  std::string_view fragment;
  if (std::size_t hash = endpoint.find('#'); hash != std::string_view::npos) {
    fragment = endpoint.substr(hash);
    endpoint = endpoint.substr(0, hash);
  }
  std::string_view query;
  if (std::size_t q = endpoint.find('?'); q != std::string_view::npos) {
    query = endpoint.substr(q + 1);
    endpoint = endpoint.substr(0, q);
  }
  Params params = parseQuery(query);
  // Setting a parameter: the first of that name takes the value in place, later ones go.
  auto set = [&params](std::string name, std::string value) {
    bool found = false;
    for (auto it = params.begin(); it != params.end();) {
      if (it->first != name) {
        ++it;
      } else if (!found) {
        it->second = value;
        found = true;
        ++it;
      } else {
        it = params.erase(it);
      }
    }
    if (!found) {
      params.emplace_back(std::move(name), std::move(value));
    }
  };
  set("response_type", "code");
  set("client_id", request.clientId);
  set("redirect_uri", request.redirectUri);
  set("scope", request.scope);
  set("state", request.state);
  set("code_challenge", request.codeChallenge);
  set("code_challenge_method", "S256");
  set("prompt", "login");
  return std::string(endpoint) + "?" + formEncode(params) + std::string(fragment);
}

Result<std::string> codeFromCallback(std::string_view query, std::string_view expectedState) {
  Params params = parseQuery(query);
  if (paramValue(params, "state") != std::optional<std::string>(expectedState)) {
    return Error::refused("The sign-in came back with the wrong state and was discarded.");
  }
  if (auto error = paramValue(params, "error")) {
    if (auto description = paramValue(params, "error_description")) {
      return Error::refused(*description);
    }
    return Error::refused("The sign-in was refused (" + *error + ").");
  }
  auto code = paramValue(params, "code");
  if (!code || code->empty()) {
    return Error::invalid("The sign-in came back without a code.");
  }
  return *code;
}

Result<TokenAnswer> parseTokenAnswer(std::string_view body, std::string_view noAccessTokenMessage) {
  Result<json> parsed = parseJson(body);
  std::optional<std::string> access;
  if (parsed.ok() && parsed->is_object()) {
    access = nonEmptyString(*parsed, "access_token");
  }
  if (!access) {
    return Error::invalid(std::string(noAccessTokenMessage));
  }
  TokenAnswer answer;
  answer.accessToken = std::move(*access);
  answer.refreshToken = nonEmptyString(*parsed, "refresh_token");
  // A lifetime we cannot use (not a number, zero, negative, beyond ten years) counts as absent.
  constexpr std::int64_t kMaxLifetimeSeconds = 10LL * 365 * 24 * 3600;
  if (auto it = parsed->find("expires_in"); it != parsed->end()) {
    if (auto seconds = detail::jsonInt(*it);
        seconds && *seconds > 0 && *seconds <= kMaxLifetimeSeconds) {
      answer.expiresIn = *seconds;
    }
  }
  return answer;
}

std::string tokenExchangeFailure(int status, std::string_view body) {
  std::string text = toValidUtf8(body);
  return "The token exchange failed (" + std::to_string(status) + "). " +
         std::string(cutUtf16(text, kTokenFailureBodyUnits));
}

std::optional<TokenDescription> describeAccessToken(std::string_view token,
                                                    std::int64_t nowEpochSeconds) {
  std::size_t first = token.find('.');
  if (first == std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t second = token.find('.', first + 1);
  std::string_view middle = token.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  auto decoded = base64UrlDecode(middle);
  if (!decoded) {
    return std::nullopt;
  }
  Result<json> claims = parseJson(*decoded);
  if (!claims.ok() || !claims->is_object()) {
    return std::nullopt;
  }
  TokenDescription out;
  out.issuer = stringField(*claims, "iss").value_or("none");
  out.authorisedParty = stringField(*claims, "azp").value_or("none");
  if (auto it = claims->find("exp"); it != claims->end() && it->is_number()) {
    out.seconds = static_cast<std::int64_t>(it->get<double>()) - nowEpochSeconds;
  }
  return out;
}

std::optional<UserProfile> userProfileFromJson(const json& info) {
  if (!info.is_object()) {
    return std::nullopt;
  }
  UserProfile profile;
  if (auto name = nonEmptyString(info, "name")) {
    profile.name = *name;
  } else {
    std::string joined;
    for (const char* part : {"given_name", "family_name"}) {
      if (auto value = stringField(info, part)) {
        joined += joined.empty() ? *value : " " + *value;
      }
    }
    profile.name = std::string(trimJs(joined));
  }
  profile.email = stringField(info, "email").value_or("");
  profile.picture = nonEmptyString(info, "picture");
  if (profile.name.empty()) {
    profile.name = profile.email;
  }
  return profile;
}

} // namespace wrendle::client::session
