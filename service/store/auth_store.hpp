// Accounts and everything sign-in keeps: authorisation codes, refresh-token families and
// connector tokens. Secrets are stored only as digests; the callers hash them first.
#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace wrendle::service {

struct Account {
  std::string id;
  std::string email;
  std::string name;
  int64_t createdAt = 0;
};

// A single-use authorisation code as stored (the code itself only as its digest).
struct AuthCode {
  std::string codeDigest;
  std::string accountId;
  std::string clientId;
  std::string redirectUri;
  std::string codeChallenge;
  std::string scope;
  int64_t expiresAt = 0;
};

// Outcome of presenting an authorisation code.
struct CodeRedemption {
  enum class State { Fresh, Reused, Unknown } state = State::Unknown;
  AuthCode code;
};

struct RefreshGrant {
  std::string accountId;
  std::string clientId;
  std::string scope;
  std::string family;
};

// Outcome of presenting a refresh token for rotation.
struct RefreshRotation {
  enum class State { Rotated, Unknown, Reused, Revoked, Expired } state = State::Unknown;
  RefreshGrant grant;
};

class AuthStore {
public:
  virtual ~AuthStore() = default;

  virtual Result<Account> createAccount(const std::string& email, const std::string& name,
                                        const std::string& passwordHash) = 0;
  // Creates the account only while there is none at all (the first-run page); Refused otherwise.
  virtual Result<Account> createFirstAccount(const std::string& email, const std::string& name,
                                             const std::string& passwordHash) = 0;
  virtual Result<int64_t> accountCount() = 0;
  // The account and its password hash.
  virtual Result<std::pair<Account, std::string>> findAccountByEmail(const std::string& email) = 0;
  virtual Result<Account> findAccount(const std::string& accountId) = 0;
  virtual Result<void> saveAuthCode(const AuthCode& code) = 0;
  // Marks the code used; a second redemption answers Reused (and revokes what the first issued).
  virtual Result<CodeRedemption> redeemAuthCode(const std::string& codeDigest) = 0;
  // Records which refresh-token family a redeemed code produced, so a reuse can revoke it.
  virtual Result<void> linkCodeToFamily(const std::string& codeDigest,
                                        const std::string& family) = 0;
  virtual Result<void> saveRefreshToken(const std::string& tokenDigest, const RefreshGrant& grant,
                                        int64_t expiresAt) = 0;
  // Marks `oldDigest` rotated and stores `newDigest` in the same family. A token that was already
  // rotated revokes its whole family and answers Reused.
  virtual Result<RefreshRotation> rotateRefreshToken(const std::string& oldDigest,
                                                     const std::string& newDigest,
                                                     int64_t newExpiresAt) = 0;
  virtual Result<void> setConnectorToken(const std::string& accountId,
                                         const std::string& tokenDigest) = 0;
  virtual Result<Account> findAccountByConnectorToken(const std::string& tokenDigest) = 0;
};

} // namespace wrendle::service
