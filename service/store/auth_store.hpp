// Accounts and everything sign-in keeps: authorisation codes, sessions (refresh-token families)
// and their revocations, connector tokens, and the token-signing key. Secrets are stored only as
// digests, or sealed with a secret the store never sees; the callers do both first.
//
// A session is named when its code is redeemed and ends with revokeFamily(): its refresh tokens
// and its connector token stop working at once, and revokedFamiliesSince() lists it so that every
// process can refuse its access tokens.
#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
  std::string nonce; // the client's OpenID nonce, echoed in the ID token; empty when none
};

// Outcome of presenting an authorisation code.
struct CodeRedemption {
  enum class State { Fresh, Reused, Unknown } state = State::Unknown;
  AuthCode code;
  std::string family; // the session the code's first redemption started (Reused: now revoked)
};

struct RefreshGrant {
  std::string accountId;
  std::string clientId;
  std::string scope;
  std::string family;
};

// Outcome of presenting a refresh token for rotation.
struct RefreshRotation {
  enum class State {
    Rotated,     // the new token is stored; the sealed answer is kept for a retry
    Retried,     // rotated moments ago and its successor unused: `sealedAnswer` is the first answer
    Unknown,     //
    Reused,      // rotated before: the family is now revoked
    Revoked,     //
    Expired,     //
    OtherClient, // issued to another client; nothing changed
  } state = State::Unknown;
  RefreshGrant grant;
  std::string sealedAnswer; // text, as sealAnswer made it
};

// One revocation, numbered in the order they were made.
struct RevokedFamily {
  int64_t seq = 0;
  std::string family;
  int64_t revokedAt = 0;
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
  // Marks the code used and names its session `family`, in one transaction, so that a replay
  // racing the exchange always finds the session to end. A second redemption answers Reused and
  // revokes the first one's family.
  virtual Result<CodeRedemption> redeemAuthCode(const std::string& codeDigest,
                                                const std::string& family) = 0;
  // Stores a refresh token; one of a family revoked meanwhile is stored revoked.
  virtual Result<void> saveRefreshToken(const std::string& tokenDigest, const RefreshGrant& grant,
                                        int64_t expiresAt) = 0;
  // Marks `oldDigest` rotated, stores `newDigest` in the same family and keeps
  // `sealAnswer(grant)` with the old token. Presented again within `graceMs` of its rotation while
  // its successor is unused, the old token answers Retried with that sealed answer; otherwise a
  // rotated token revokes its whole family and answers Reused. A token of a revoked family
  // answers Revoked; one issued to a client other than `clientId`, OtherClient.
  virtual Result<RefreshRotation>
  rotateRefreshToken(const std::string& oldDigest, const std::string& newDigest,
                     int64_t newExpiresAt, int64_t graceMs, const std::string& clientId,
                     const std::function<std::string(const RefreshGrant&)>& sealAnswer) = 0;
  // The grant behind a refresh token in any state; NotFound for an unknown one.
  virtual Result<RefreshGrant> findRefreshGrant(const std::string& tokenDigest) = 0;

  // Ends the session `family` (again is harmless) and forgets revocations older than
  // `forgetBeforeMs`, whose access tokens have all expired.
  virtual Result<void> revokeFamily(const std::string& family, int64_t forgetBeforeMs) = 0;
  // The revocations numbered above `seq` (0: all that are kept), in order.
  virtual Result<std::vector<RevokedFamily>> revokedFamiliesSince(int64_t seq) = 0;

  // Gives the account a new connector token (the previous one stops working), valid until
  // `expiresAt` and while the session `family` lasts; Refused when that session has ended.
  virtual Result<void> setConnectorToken(const std::string& accountId,
                                         const std::string& tokenDigest, const std::string& family,
                                         int64_t expiresAt) = 0;
  // The account of a connector token that has not expired and whose session is live.
  virtual Result<Account> findAccountByConnectorToken(const std::string& tokenDigest) = 0;

  // The token-signing secret key (raw bytes) every process of the service shares: the stored
  // one, or `makeIfMissing` stored when there is none yet (the first process to ask wins).
  virtual Result<std::string> signingSecret(const std::string& makeIfMissing) = 0;
};

} // namespace wrendle::service
