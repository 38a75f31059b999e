// Random values, digests, password hashes and signed access tokens, all on libsodium.
#pragma once

#include "base/result.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace wrendle::service {

// Initialises libsodium; false when the library cannot be used (no entropy source).
bool initCrypto();

// `bytes` random bytes as base64url without padding.
std::string randomUrlSafe(size_t bytes);

std::string base64UrlEncode(std::string_view bytes);
std::optional<std::string> base64UrlDecode(std::string_view text);

// SHA-256 of `data`, raw 32 bytes.
std::string sha256(std::string_view data);

// How secrets (refresh tokens, codes, connector tokens) are kept: the hex SHA-256, so that a
// stolen database holds nothing that can be presented back.
std::string secretDigest(std::string_view secret);

bool constantTimeEquals(std::string_view a, std::string_view b);

// Argon2id (libsodium's interactive limits: 64 MiB per evaluation) in its self-describing
// string form. At most kMaxConcurrentPasswordHashes evaluations run at once, process-wide; the
// others wait their turn, so a burst of sign-in posts cannot claim memory without bound.
inline constexpr int kMaxConcurrentPasswordHashes = 4;
Result<std::string> hashPassword(std::string_view password);
bool verifyPassword(const std::string& hash, std::string_view password);

// Authenticated encryption of `plain` under a key derived from `secret` (XChaCha20-Poly1305),
// for values only the holder of `secret` may read back; openSealed answers nullopt for a wrong
// secret or altered text.
std::string sealWithSecret(std::string_view secret, std::string_view plain);
std::optional<std::string> openSealed(std::string_view secret, std::string_view sealed);

// Signs and checks compact JWS tokens with an Ed25519 key, which the service keeps in its
// database so that every process serving it signs alike.
class TokenSigner {
public:
  // A fresh secret key (libsodium's 64-byte Ed25519 form).
  static std::string generateSecretKey();
  // The secret key in a key file an older version kept in the data directory; nullopt when
  // there is none. A key file that others can read, or of the wrong size, is refused.
  static Result<std::optional<std::string>> readKeyFile(const std::filesystem::path& path);
  // Invalid for a key of the wrong size.
  static Result<TokenSigner> fromSecretKey(std::string_view secretKey);

  // header.payload.signature with alg EdDSA and the header's `typ` set to `type` ("at+jwt" for
  // access tokens, "JWT" for ID tokens).
  std::string sign(const nlohmann::json& claims, std::string_view type) const;
  // The claims of a token of `type` whose signature checks out; Invalid otherwise (a token of
  // another type included, so an ID token is never taken for an access token). Expiry, issuer
  // and audience are the caller's to check.
  Result<nlohmann::json> verify(std::string_view token, std::string_view type) const;

  const std::string& keyId() const { return keyId_; }
  // The public key as a JWK (kty OKP, crv Ed25519).
  nlohmann::json publicJwk() const;

private:
  std::string secretKey_; // crypto_sign_SECRETKEYBYTES
  std::string publicKey_; // crypto_sign_PUBLICKEYBYTES
  std::string keyId_;
};

} // namespace wrendle::service
