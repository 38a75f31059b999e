#include "service/store/sqlite/auth_store.hpp"

#include "service/crypto.hpp"
#include "service/store/sqlite/rows.hpp"

namespace wrendle::service {

using sqlite::Connection;
using sqlite::Statement;

namespace {
Account readAccount(const Statement& s) {
  return {s.text(0), s.text(1), s.text(2), s.integer(3)};
}
} // namespace

Result<Account> SqliteAuthStore::createAccount(const std::string& email, const std::string& name,
                                               const std::string& passwordHash) {
  return db_.write([&](Connection& c) -> Result<Account> {
    Statement exists(c, "SELECT 1 FROM accounts WHERE email = ?1");
    exists.bind(1, email);
    if (exists.step())
      return Error::invalid("An account with this email already exists");
    Account a{newId("u_"), email, name, db_.nowMs()};
    Statement s(c, "INSERT INTO accounts (id, email, name, password_hash, created_at)"
                   " VALUES (?1, ?2, ?3, ?4, ?5)");
    s.bind(1, a.id).bind(2, email).bind(3, name).bind(4, passwordHash).bind(5, a.createdAt).run();
    return a;
  });
}

Result<Account> SqliteAuthStore::createFirstAccount(const std::string& email,
                                                    const std::string& name,
                                                    const std::string& passwordHash) {
  return db_.write([&](Connection& c) -> Result<Account> {
    Statement count(c, "SELECT COUNT(*) FROM accounts");
    count.step();
    if (count.integer(0) > 0)
      return Error::refused("This service already has an account");
    return createAccount(email, name, passwordHash);
  });
}

Result<int64_t> SqliteAuthStore::accountCount() {
  return db_.read([&](Connection& c) -> Result<int64_t> {
    Statement s(c, "SELECT COUNT(*) FROM accounts");
    s.step();
    return s.integer(0);
  });
}

Result<std::pair<Account, std::string>>
SqliteAuthStore::findAccountByEmail(const std::string& email) {
  return db_.read([&](Connection& c) -> Result<std::pair<Account, std::string>> {
    Statement s(c,
                "SELECT id, email, name, created_at, password_hash FROM accounts WHERE email = ?1");
    s.bind(1, email);
    if (!s.step())
      return Error::notFound("No account for this email");
    return std::pair{readAccount(s), s.text(4)};
  });
}

Result<Account> SqliteAuthStore::findAccount(const std::string& accountId) {
  return db_.read([&](Connection& c) -> Result<Account> {
    Statement s(c, "SELECT id, email, name, created_at FROM accounts WHERE id = ?1");
    s.bind(1, accountId);
    if (!s.step())
      return Error::notFound("No such account");
    return readAccount(s);
  });
}

Result<void> SqliteAuthStore::saveAuthCode(const AuthCode& code) {
  return db_.write([&](Connection& c) -> Result<void> {
    // Expired codes are of no use to anyone; sweep them while we are here.
    Statement sweep(c, "DELETE FROM auth_codes WHERE expires_at < ?1");
    sweep.bind(1, db_.nowMs() - 86'400'000LL).run();
    Statement s(c, "INSERT INTO auth_codes (code_digest, account_id, client_id, redirect_uri,"
                   " code_challenge, scope, expires_at, nonce)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    s.bind(1, code.codeDigest).bind(2, code.accountId).bind(3, code.clientId);
    s.bind(4, code.redirectUri).bind(5, code.codeChallenge).bind(6, code.scope);
    s.bind(7, code.expiresAt).bind(8, code.nonce).run();
    return {};
  });
}

namespace {

// Ends a session inside the caller's transaction: it joins the numbered list of revocations,
// and its refresh tokens and connector token stop working.
void revokeFamilyIn(Connection& c, const std::string& family, int64_t now) {
  Statement listed(c, "INSERT INTO revoked_families (family, revoked_at) VALUES (?1, ?2)"
                      " ON CONFLICT (family) DO NOTHING");
  listed.bind(1, family).bind(2, now).run();
  Statement tokens(c, "UPDATE refresh_tokens SET revoked_at = ?2, sealed_answer = NULL"
                      " WHERE family = ?1 AND revoked_at IS NULL");
  tokens.bind(1, family).bind(2, now).run();
  Statement connector(c, "UPDATE accounts SET connector_token_digest = NULL,"
                         " connector_family = NULL, connector_expires_at = NULL"
                         " WHERE connector_family = ?1");
  connector.bind(1, family).run();
}

bool familyRevoked(Connection& c, const std::string& family) {
  Statement s(c, "SELECT 1 FROM revoked_families WHERE family = ?1");
  s.bind(1, family);
  return s.step();
}

} // namespace

Result<CodeRedemption> SqliteAuthStore::redeemAuthCode(const std::string& codeDigest,
                                                       const std::string& family) {
  return db_.write([&](Connection& c) -> Result<CodeRedemption> {
    Statement s(c, "SELECT account_id, client_id, redirect_uri, code_challenge, scope, expires_at,"
                   " nonce, used_at, family FROM auth_codes WHERE code_digest = ?1");
    s.bind(1, codeDigest);
    CodeRedemption r;
    if (!s.step())
      return r;
    r.code = {codeDigest, s.text(0), s.text(1),    s.text(2),
              s.text(3),  s.text(4), s.integer(5), s.optionalText(6).value_or("")};
    if (!s.isNull(7)) {
      r.state = CodeRedemption::State::Reused;
      r.family = s.optionalText(8).value_or("");
      if (!r.family.empty())
        revokeFamilyIn(c, r.family, db_.nowMs());
      return r;
    }
    Statement use(c, "UPDATE auth_codes SET used_at = ?2, family = ?3 WHERE code_digest = ?1");
    use.bind(1, codeDigest).bind(2, db_.nowMs()).bind(3, family).run();
    r.state = CodeRedemption::State::Fresh;
    r.family = family;
    return r;
  });
}

Result<void> SqliteAuthStore::saveRefreshToken(const std::string& tokenDigest,
                                               const RefreshGrant& grant, int64_t expiresAt) {
  return db_.write([&](Connection& c) -> Result<void> {
    Statement s(c, "INSERT INTO refresh_tokens (token_digest, family, account_id, client_id, scope,"
                   " created_at, expires_at, revoked_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7,"
                   " (SELECT revoked_at FROM revoked_families WHERE family = ?2))");
    s.bind(1, tokenDigest).bind(2, grant.family).bind(3, grant.accountId).bind(4, grant.clientId);
    s.bind(5, grant.scope).bind(6, db_.nowMs()).bind(7, expiresAt).run();
    return {};
  });
}

Result<RefreshRotation> SqliteAuthStore::rotateRefreshToken(
    const std::string& oldDigest, const std::string& newDigest, int64_t newExpiresAt,
    int64_t graceMs, const std::string& clientId,
    const std::function<std::string(const RefreshGrant&)>& sealAnswer) {
  return db_.write([&](Connection& c) -> Result<RefreshRotation> {
    const int64_t now = db_.nowMs();
    Statement s(c, "SELECT t.account_id, t.client_id, t.scope, t.family, t.expires_at,"
                   " t.rotated_at, t.revoked_at, t.sealed_answer,"
                   " n.rotated_at IS NULL AND n.revoked_at IS NULL"
                   " FROM refresh_tokens t LEFT JOIN refresh_tokens n"
                   " ON n.token_digest = t.successor_digest WHERE t.token_digest = ?1");
    s.bind(1, oldDigest);
    RefreshRotation r;
    if (!s.step())
      return r;
    r.grant = {s.text(0), s.text(1), s.text(2), s.text(3)};
    if (!s.isNull(6) || familyRevoked(c, r.grant.family)) {
      r.state = RefreshRotation::State::Revoked;
      return r;
    }
    if (r.grant.clientId != clientId) {
      r.state = RefreshRotation::State::OtherClient;
      return r;
    }
    if (const auto rotatedAt = s.optionalInteger(5)) {
      const auto sealed = s.optionalText(7);
      if (now - *rotatedAt <= graceMs && sealed && s.integer(8) == 1) {
        r.state = RefreshRotation::State::Retried;
        r.sealedAnswer = *sealed;
        return r;
      }
      // A rotated token presented again: someone holds a copy. End the whole family.
      revokeFamilyIn(c, r.grant.family, now);
      r.state = RefreshRotation::State::Reused;
      return r;
    }
    if (s.integer(4) <= now) {
      r.state = RefreshRotation::State::Expired;
      return r;
    }
    // The token this one succeeded needs its kept answer no longer: a retry of it is a reuse now.
    Statement drop(c, "UPDATE refresh_tokens SET sealed_answer = NULL WHERE successor_digest = ?1");
    drop.bind(1, oldDigest).run();
    Statement rotate(c, "UPDATE refresh_tokens SET rotated_at = ?2, successor_digest = ?3,"
                        " sealed_answer = ?4 WHERE token_digest = ?1");
    rotate.bind(1, oldDigest).bind(2, now).bind(3, newDigest);
    rotate.bind(4, sealAnswer(r.grant)).run();
    if (auto saved = saveRefreshToken(newDigest, r.grant, newExpiresAt); !saved)
      raise(saved.error());
    r.state = RefreshRotation::State::Rotated;
    return r;
  });
}

Result<RefreshGrant> SqliteAuthStore::findRefreshGrant(const std::string& tokenDigest) {
  return db_.read([&](Connection& c) -> Result<RefreshGrant> {
    Statement s(c, "SELECT account_id, client_id, scope, family FROM refresh_tokens"
                   " WHERE token_digest = ?1");
    s.bind(1, tokenDigest);
    if (!s.step())
      return Error::notFound("Unknown refresh token");
    return RefreshGrant{s.text(0), s.text(1), s.text(2), s.text(3)};
  });
}

Result<void> SqliteAuthStore::revokeFamily(const std::string& family, int64_t forgetBeforeMs) {
  return db_.write([&](Connection& c) -> Result<void> {
    Statement forget(c, "DELETE FROM revoked_families WHERE revoked_at < ?1");
    forget.bind(1, forgetBeforeMs).run();
    revokeFamilyIn(c, family, db_.nowMs());
    return {};
  });
}

Result<std::vector<RevokedFamily>> SqliteAuthStore::revokedFamiliesSince(int64_t seq) {
  return db_.read([&](Connection& c) -> Result<std::vector<RevokedFamily>> {
    Statement s(c, "SELECT seq, family, revoked_at FROM revoked_families WHERE seq > ?1"
                   " ORDER BY seq");
    s.bind(1, seq);
    std::vector<RevokedFamily> out;
    while (s.step())
      out.push_back({s.integer(0), s.text(1), s.integer(2)});
    return out;
  });
}

Result<void> SqliteAuthStore::setConnectorToken(const std::string& accountId,
                                                const std::string& tokenDigest,
                                                const std::string& family, int64_t expiresAt) {
  return db_.write([&](Connection& c) -> Result<void> {
    if (familyRevoked(c, family))
      return Error::refused("The session has ended");
    Statement s(c, "UPDATE accounts SET connector_token_digest = ?2, connector_family = ?3,"
                   " connector_expires_at = ?4 WHERE id = ?1");
    s.bind(1, accountId).bind(2, tokenDigest).bind(3, family).bind(4, expiresAt).run();
    if (c.changes() == 0)
      return Error::notFound("No such account");
    return {};
  });
}

Result<Account> SqliteAuthStore::findAccountByConnectorToken(const std::string& tokenDigest) {
  return db_.read([&](Connection& c) -> Result<Account> {
    Statement s(c, "SELECT id, email, name, created_at FROM accounts a"
                   " WHERE connector_token_digest = ?1 AND connector_expires_at > ?2"
                   " AND NOT EXISTS (SELECT 1 FROM revoked_families r"
                   " WHERE r.family = a.connector_family)");
    s.bind(1, tokenDigest).bind(2, db_.nowMs());
    if (!s.step())
      return Error::notFound("Unknown connector token");
    return readAccount(s);
  });
}

Result<std::string> SqliteAuthStore::signingSecret(const std::string& makeIfMissing) {
  return db_.write([&](Connection& c) -> Result<std::string> {
    Statement put(c, "INSERT INTO signing_keys (id, secret_key, created_at)"
                     " VALUES ('current', ?1, ?2) ON CONFLICT (id) DO NOTHING");
    put.bind(1, base64UrlEncode(makeIfMissing)).bind(2, db_.nowMs()).run();
    Statement s(c, "SELECT secret_key FROM signing_keys WHERE id = 'current'");
    s.step();
    auto secret = base64UrlDecode(s.text(0));
    if (!secret)
      return Error::io("the stored signing key is damaged");
    return *secret;
  });
}

} // namespace wrendle::service
