// Accounts and sign-in records on the shared PostgreSQL database (see database.hpp).
#include "service/crypto.hpp"
#include "service/pg/pg_store.hpp"
#include "service/pg/rows.hpp"

namespace wrendle::service {

using pg::Connection;
using pg::Rows;

namespace {
constexpr const char* kAccountColumns = "id, email, name, created_at";

Account readAccount(const Rows& r) {
  return {r.text(0, 0), r.text(0, 1), r.text(0, 2), r.integer(0, 3)};
}

// Ends a session inside the caller's transaction: it joins the numbered list of revocations,
// and its refresh tokens and connector token stop working. Revocations take a transaction-wide
// lock first, so their numbers commit in order and a process that has read up to number n never
// sees a smaller one appear later.
constexpr int64_t kRevocationLock = 0x7772'6e64'7276'6b00; // "wrndrvk"

void revokeFamilyIn(Connection& c, const std::string& family, int64_t now) {
  c.exec("SELECT pg_advisory_xact_lock($1)", {kRevocationLock});
  c.exec("INSERT INTO revoked_families (family, revoked_at) VALUES ($1, $2)"
         " ON CONFLICT (family) DO NOTHING",
         {family, now});
  c.exec("UPDATE refresh_tokens SET revoked_at = $2, sealed_answer = NULL"
         " WHERE family = $1 AND revoked_at IS NULL",
         {family, now});
  c.exec("UPDATE accounts SET connector_token_digest = NULL, connector_family = NULL,"
         " connector_expires_at = NULL WHERE connector_family = $1",
         {family});
}

bool familyRevoked(Connection& c, const std::string& family) {
  return !c.exec("SELECT 1 FROM revoked_families WHERE family = $1", {family}).empty();
}
} // namespace

Result<Account> PgAuthStore::createAccount(const std::string& email, const std::string& name,
                                           const std::string& passwordHash) {
  return db_.write([&](Connection& c) -> Result<Account> {
    if (!c.exec("SELECT 1 FROM accounts WHERE email = $1", {email}).empty())
      return Error::invalid("An account with this email already exists");
    Account a{newId("u_"), email, name, db_.nowMs()};
    c.exec("INSERT INTO accounts (id, email, name, password_hash, created_at)"
           " VALUES ($1, $2, $3, $4, $5)",
           {a.id, email, name, passwordHash, a.createdAt});
    return a;
  });
}

Result<Account> PgAuthStore::createFirstAccount(const std::string& email, const std::string& name,
                                                const std::string& passwordHash) {
  return db_.write([&](Connection& c) -> Result<Account> {
    if (c.exec("SELECT COUNT(*) FROM accounts").integer(0, 0) > 0)
      return Error::refused("This service already has an account");
    return createAccount(email, name, passwordHash);
  });
}

Result<int64_t> PgAuthStore::accountCount() {
  return db_.read([&](Connection& c) -> Result<int64_t> {
    return c.exec("SELECT COUNT(*) FROM accounts").integer(0, 0);
  });
}

Result<std::pair<Account, std::string>> PgAuthStore::findAccountByEmail(const std::string& email) {
  return db_.read([&](Connection& c) -> Result<std::pair<Account, std::string>> {
    const Rows r = c.exec(std::string("SELECT ") + kAccountColumns +
                              ", password_hash FROM accounts WHERE email = $1",
                          {email});
    if (r.empty())
      return Error::notFound("No account for this email");
    return std::pair{readAccount(r), r.text(0, 4)};
  });
}

Result<Account> PgAuthStore::findAccount(const std::string& accountId) {
  return db_.read([&](Connection& c) -> Result<Account> {
    const Rows r = c.exec(std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE id = $1",
                          {accountId});
    if (r.empty())
      return Error::notFound("No such account");
    return readAccount(r);
  });
}

Result<void> PgAuthStore::saveAuthCode(const AuthCode& code) {
  return db_.write([&](Connection& c) -> Result<void> {
    // Expired codes are of no use to anyone; sweep them while we are here.
    c.exec("DELETE FROM auth_codes WHERE expires_at < $1", {db_.nowMs() - 86'400'000LL});
    c.exec("INSERT INTO auth_codes (code_digest, account_id, client_id, redirect_uri,"
           " code_challenge, scope, expires_at, nonce) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
           {code.codeDigest, code.accountId, code.clientId, code.redirectUri, code.codeChallenge,
            code.scope, code.expiresAt, code.nonce});
    return {};
  });
}

Result<CodeRedemption> PgAuthStore::redeemAuthCode(const std::string& codeDigest,
                                                   const std::string& family) {
  return db_.write([&](Connection& c) -> Result<CodeRedemption> {
    const Rows r =
        c.exec("SELECT account_id, client_id, redirect_uri, code_challenge, scope, expires_at,"
               " nonce, used_at, family FROM auth_codes WHERE code_digest = $1 FOR UPDATE",
               {codeDigest});
    CodeRedemption out;
    if (r.empty())
      return out;
    out.code = {codeDigest,   r.text(0, 0), r.text(0, 1),    r.text(0, 2),
                r.text(0, 3), r.text(0, 4), r.integer(0, 5), r.optionalText(0, 6).value_or("")};
    if (!r.isNull(0, 7)) {
      out.state = CodeRedemption::State::Reused;
      out.family = r.optionalText(0, 8).value_or("");
      if (!out.family.empty())
        revokeFamilyIn(c, out.family, db_.nowMs());
      return out;
    }
    c.exec("UPDATE auth_codes SET used_at = $2, family = $3 WHERE code_digest = $1",
           {codeDigest, db_.nowMs(), family});
    out.state = CodeRedemption::State::Fresh;
    out.family = family;
    return out;
  });
}

Result<void> PgAuthStore::saveRefreshToken(const std::string& tokenDigest,
                                           const RefreshGrant& grant, int64_t expiresAt) {
  return db_.write([&](Connection& c) -> Result<void> {
    c.exec("INSERT INTO refresh_tokens (token_digest, family, account_id, client_id, scope,"
           " created_at, expires_at, revoked_at) VALUES ($1, $2, $3, $4, $5, $6, $7,"
           " (SELECT revoked_at FROM revoked_families WHERE family = $2))",
           {tokenDigest, grant.family, grant.accountId, grant.clientId, grant.scope, db_.nowMs(),
            expiresAt});
    return {};
  });
}

Result<RefreshRotation>
PgAuthStore::rotateRefreshToken(const std::string& oldDigest, const std::string& newDigest,
                                int64_t newExpiresAt, int64_t graceMs, const std::string& clientId,
                                const std::function<std::string(const RefreshGrant&)>& sealAnswer) {
  return db_.write([&](Connection& c) -> Result<RefreshRotation> {
    const int64_t now = db_.nowMs();
    const Rows r = c.exec("SELECT account_id, client_id, scope, family, expires_at, rotated_at,"
                          " revoked_at, sealed_answer, successor_digest FROM refresh_tokens"
                          " WHERE token_digest = $1 FOR UPDATE",
                          {oldDigest});
    RefreshRotation out;
    if (r.empty())
      return out;
    out.grant = {r.text(0, 0), r.text(0, 1), r.text(0, 2), r.text(0, 3)};
    if (!r.isNull(0, 6) || familyRevoked(c, out.grant.family)) {
      out.state = RefreshRotation::State::Revoked;
      return out;
    }
    if (out.grant.clientId != clientId) {
      out.state = RefreshRotation::State::OtherClient;
      return out;
    }
    if (const auto rotatedAt = r.optionalInteger(0, 5)) {
      const auto sealed = r.optionalText(0, 7);
      const auto successor = r.optionalText(0, 8);
      const bool successorUnused =
          successor && !c.exec("SELECT 1 FROM refresh_tokens WHERE token_digest = $1"
                               " AND rotated_at IS NULL AND revoked_at IS NULL",
                               {*successor})
                            .empty();
      if (now - *rotatedAt <= graceMs && sealed && successorUnused) {
        out.state = RefreshRotation::State::Retried;
        out.sealedAnswer = *sealed;
        return out;
      }
      // A rotated token presented again: someone holds a copy. End the whole family.
      revokeFamilyIn(c, out.grant.family, now);
      out.state = RefreshRotation::State::Reused;
      return out;
    }
    if (r.integer(0, 4) <= now) {
      out.state = RefreshRotation::State::Expired;
      return out;
    }
    // The token this one succeeded needs its kept answer no longer: a retry of it is a reuse now.
    c.exec("UPDATE refresh_tokens SET sealed_answer = NULL WHERE successor_digest = $1",
           {oldDigest});
    c.exec("UPDATE refresh_tokens SET rotated_at = $2, successor_digest = $3, sealed_answer = $4"
           " WHERE token_digest = $1",
           {oldDigest, now, newDigest, sealAnswer(out.grant)});
    if (auto saved = saveRefreshToken(newDigest, out.grant, newExpiresAt); !saved)
      raise(saved.error());
    out.state = RefreshRotation::State::Rotated;
    return out;
  });
}

Result<RefreshGrant> PgAuthStore::findRefreshGrant(const std::string& tokenDigest) {
  return db_.read([&](Connection& c) -> Result<RefreshGrant> {
    const Rows r = c.exec("SELECT account_id, client_id, scope, family FROM refresh_tokens"
                          " WHERE token_digest = $1",
                          {tokenDigest});
    if (r.empty())
      return Error::notFound("Unknown refresh token");
    return RefreshGrant{r.text(0, 0), r.text(0, 1), r.text(0, 2), r.text(0, 3)};
  });
}

Result<void> PgAuthStore::revokeFamily(const std::string& family, int64_t forgetBeforeMs) {
  return db_.write([&](Connection& c) -> Result<void> {
    c.exec("DELETE FROM revoked_families WHERE revoked_at < $1", {forgetBeforeMs});
    revokeFamilyIn(c, family, db_.nowMs());
    return {};
  });
}

Result<std::vector<RevokedFamily>> PgAuthStore::revokedFamiliesSince(int64_t seq) {
  return db_.read([&](Connection& c) -> Result<std::vector<RevokedFamily>> {
    const Rows r = c.exec("SELECT seq, family, revoked_at FROM revoked_families WHERE seq > $1"
                          " ORDER BY seq",
                          {seq});
    std::vector<RevokedFamily> out;
    out.reserve(r.size());
    for (int i = 0; i < r.size(); ++i)
      out.push_back({r.integer(i, 0), r.text(i, 1), r.integer(i, 2)});
    return out;
  });
}

Result<void> PgAuthStore::setConnectorToken(const std::string& accountId,
                                            const std::string& tokenDigest,
                                            const std::string& family, int64_t expiresAt) {
  return db_.write([&](Connection& c) -> Result<void> {
    if (familyRevoked(c, family))
      return Error::refused("The session has ended");
    const Rows r = c.exec("UPDATE accounts SET connector_token_digest = $2, connector_family = $3,"
                          " connector_expires_at = $4 WHERE id = $1",
                          {accountId, tokenDigest, family, expiresAt});
    if (r.affected() == 0)
      return Error::notFound("No such account");
    return {};
  });
}

Result<Account> PgAuthStore::findAccountByConnectorToken(const std::string& tokenDigest) {
  return db_.read([&](Connection& c) -> Result<Account> {
    const Rows r = c.exec("SELECT id, email, name, created_at FROM accounts a"
                          " WHERE connector_token_digest = $1 AND connector_expires_at > $2"
                          " AND NOT EXISTS (SELECT 1 FROM revoked_families r"
                          " WHERE r.family = a.connector_family)",
                          {tokenDigest, db_.nowMs()});
    if (r.empty())
      return Error::notFound("Unknown connector token");
    return readAccount(r);
  });
}

Result<std::string> PgAuthStore::signingSecret(const std::string& makeIfMissing) {
  return db_.write([&](Connection& c) -> Result<std::string> {
    c.exec("INSERT INTO signing_keys (id, secret_key, created_at) VALUES ('current', $1, $2)"
           " ON CONFLICT (id) DO NOTHING",
           {base64UrlEncode(makeIfMissing), db_.nowMs()});
    const Rows key = c.exec("SELECT secret_key FROM signing_keys WHERE id = 'current'");
    auto secret = base64UrlDecode(key.text(0, 0));
    if (!secret)
      return Error::io("the stored signing key is damaged");
    return *secret;
  });
}

} // namespace wrendle::service
