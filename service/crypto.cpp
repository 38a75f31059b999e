#include "service/crypto.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <semaphore>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wrendle::service {

bool initCrypto() {
  return sodium_init() >= 0;
}

std::string base64UrlEncode(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                  '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string randomUrlSafe(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return base64UrlEncode(raw);
}

std::string sha256(std::string_view data) {
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return out;
}

std::string secretDigest(std::string_view secret) {
  const std::string raw = sha256(secret);
  std::string hex(raw.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()),
                 raw.size());
  hex.pop_back();
  return hex;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

// Holds one of the process's password-hashing turns for its lifetime.
class HashTurn {
public:
  HashTurn() { turns().acquire(); }
  ~HashTurn() { turns().release(); }
  HashTurn(const HashTurn&) = delete;
  HashTurn& operator=(const HashTurn&) = delete;

private:
  static std::counting_semaphore<>& turns() {
    static std::counting_semaphore<> s(kMaxConcurrentPasswordHashes);
    return s;
  }
};

} // namespace

Result<std::string> hashPassword(std::string_view password) {
  const HashTurn turn;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return Error::internal("password hashing ran out of memory");
  return std::string(out);
}

bool verifyPassword(const std::string& hash, std::string_view password) {
  const HashTurn turn;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

namespace {

std::string sealKey(std::string_view secret) {
  std::string key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES, '\0');
  constexpr std::string_view kContext = "wrendle sealed value";
  crypto_generichash(reinterpret_cast<unsigned char*>(key.data()), key.size(),
                     reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                     reinterpret_cast<const unsigned char*>(kContext.data()), kContext.size());
  return key;
}

} // namespace

std::string sealWithSecret(std::string_view secret, std::string_view plain) {
  const std::string key = sealKey(secret);
  std::string out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() +
                      crypto_aead_xchacha20poly1305_ietf_ABYTES,
                  '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &written,
      reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nullptr, 0, nullptr,
      nonce, reinterpret_cast<const unsigned char*>(key.data()));
  out.resize(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + written);
  return out;
}

std::optional<std::string> openSealed(std::string_view secret, std::string_view sealed) {
  constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  if (sealed.size() < kNonce + crypto_aead_xchacha20poly1305_ietf_ABYTES)
    return std::nullopt;
  const std::string key = sealKey(secret);
  std::string out(sealed.size() - kNonce - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long len = 0;
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(out.data()), &len, nullptr, nonce + kNonce,
          sealed.size() - kNonce, nullptr, 0, nonce,
          reinterpret_cast<const unsigned char*>(key.data())) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string TokenSigner::generateSecretKey() {
  std::string sk(crypto_sign_SECRETKEYBYTES, '\0');
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_keypair(pk, reinterpret_cast<unsigned char*>(sk.data()));
  return sk;
}

Result<std::optional<std::string>> TokenSigner::readKeyFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return std::optional<std::string>();
    return Error::io("could not open " + path.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (st.st_mode & 077) != 0 ||
      st.st_size != static_cast<off_t>(crypto_sign_SECRETKEYBYTES)) {
    ::close(fd);
    return Error::io(path.string() +
                     " must be a 64-byte file that only its owner can read (mode 0600)");
  }
  std::string sk(crypto_sign_SECRETKEYBYTES, '\0');
  const ssize_t n = ::read(fd, sk.data(), sk.size());
  ::close(fd);
  if (n != static_cast<ssize_t>(sk.size()))
    return Error::io("could not read " + path.string());
  return std::optional<std::string>(std::move(sk));
}

Result<TokenSigner> TokenSigner::fromSecretKey(std::string_view secretKey) {
  if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
    return Error::invalid("a signing key must be 64 bytes");
  TokenSigner signer;
  signer.secretKey_.assign(secretKey);
  signer.publicKey_.assign(crypto_sign_PUBLICKEYBYTES, '\0');
  crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(signer.publicKey_.data()),
                               reinterpret_cast<const unsigned char*>(signer.secretKey_.data()));
  signer.keyId_ = base64UrlEncode(sha256(signer.publicKey_)).substr(0, 16);
  return signer;
}

std::string TokenSigner::sign(const nlohmann::json& claims, std::string_view type) const {
  const nlohmann::json header = {{"alg", "EdDSA"}, {"typ", type}, {"kid", keyId_}};
  const std::string input = base64UrlEncode(header.dump()) + "." + base64UrlEncode(claims.dump());
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(input.data()),
                       input.size(), reinterpret_cast<const unsigned char*>(secretKey_.data()));
  return input + "." + base64UrlEncode(std::string_view(reinterpret_cast<char*>(sig), sizeof sig));
}

Result<nlohmann::json> TokenSigner::verify(std::string_view token, std::string_view type) const {
  const auto dot1 = token.find('.');
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos)
    return Error::invalid("not a signed token");
  const auto header = base64UrlDecode(token.substr(0, dot1));
  const auto payload = base64UrlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1));
  const auto sig = base64UrlDecode(token.substr(dot2 + 1));
  if (!header || !payload || !sig || sig->size() != crypto_sign_BYTES)
    return Error::invalid("not a signed token");
  const auto signedPart = token.substr(0, dot2);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                  reinterpret_cast<const unsigned char*>(signedPart.data()),
                                  signedPart.size(),
                                  reinterpret_cast<const unsigned char*>(publicKey_.data())) != 0)
    return Error::invalid("bad token signature");
  auto h = nlohmann::json::parse(*header, nullptr, false);
  auto claims = nlohmann::json::parse(*payload, nullptr, false);
  if (!h.is_object() || h.value("alg", "") != "EdDSA" || !claims.is_object())
    return Error::invalid("not a signed token");
  if (!h.contains("typ") || !h["typ"].is_string() || h["typ"].get<std::string>() != type)
    return Error::invalid("a token of another type");
  return claims;
}

nlohmann::json TokenSigner::publicJwk() const {
  return {{"kty", "OKP"},   {"crv", "Ed25519"}, {"use", "sig"},
          {"alg", "EdDSA"}, {"kid", keyId_},    {"x", base64UrlEncode(publicKey_)}};
}

} // namespace wrendle::service
