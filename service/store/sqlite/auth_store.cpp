#include "service/store/sqlite/auth_store.hpp"

#include "service/store/sqlite/rows.hpp"

namespace wrendle::service {

using sqlite::Connection;
using sqlite::newId;
using sqlite::raise;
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
                   " code_challenge, scope, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    s.bind(1, code.codeDigest).bind(2, code.accountId).bind(3, code.clientId);
    s.bind(4, code.redirectUri).bind(5, code.codeChallenge).bind(6, code.scope);
    s.bind(7, code.expiresAt).run();
    return {};
  });
}

Result<CodeRedemption> SqliteAuthStore::redeemAuthCode(const std::string& codeDigest) {
  return db_.write([&](Connection& c) -> Result<CodeRedemption> {
    Statement s(c, "SELECT account_id, client_id, redirect_uri, code_challenge, scope, expires_at,"
                   " used_at, family FROM auth_codes WHERE code_digest = ?1");
    s.bind(1, codeDigest);
    CodeRedemption r;
    if (!s.step())
      return r;
    r.code = {codeDigest, s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.integer(5)};
    if (!s.isNull(6)) {
      r.state = CodeRedemption::State::Reused;
      if (auto family = s.optionalText(7)) {
        Statement revoke(c, "UPDATE refresh_tokens SET revoked_at = ?2 WHERE family = ?1"
                            " AND revoked_at IS NULL");
        revoke.bind(1, *family).bind(2, db_.nowMs()).run();
      }
      return r;
    }
    Statement use(c, "UPDATE auth_codes SET used_at = ?2 WHERE code_digest = ?1");
    use.bind(1, codeDigest).bind(2, db_.nowMs()).run();
    r.state = CodeRedemption::State::Fresh;
    return r;
  });
}

Result<void> SqliteAuthStore::linkCodeToFamily(const std::string& codeDigest,
                                               const std::string& family) {
  return db_.write([&](Connection& c) -> Result<void> {
    Statement s(c, "UPDATE auth_codes SET family = ?2 WHERE code_digest = ?1");
    s.bind(1, codeDigest).bind(2, family).run();
    return {};
  });
}

Result<void> SqliteAuthStore::saveRefreshToken(const std::string& tokenDigest,
                                               const RefreshGrant& grant, int64_t expiresAt) {
  return db_.write([&](Connection& c) -> Result<void> {
    Statement s(c, "INSERT INTO refresh_tokens (token_digest, family, account_id, client_id, scope,"
                   " created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    s.bind(1, tokenDigest).bind(2, grant.family).bind(3, grant.accountId).bind(4, grant.clientId);
    s.bind(5, grant.scope).bind(6, db_.nowMs()).bind(7, expiresAt).run();
    return {};
  });
}

Result<RefreshRotation> SqliteAuthStore::rotateRefreshToken(const std::string& oldDigest,
                                                            const std::string& newDigest,
                                                            int64_t newExpiresAt) {
  return db_.write([&](Connection& c) -> Result<RefreshRotation> {
    const int64_t now = db_.nowMs();
    Statement s(c, "SELECT account_id, client_id, scope, family, expires_at, rotated_at, revoked_at"
                   " FROM refresh_tokens WHERE token_digest = ?1");
    s.bind(1, oldDigest);
    RefreshRotation r;
    if (!s.step())
      return r;
    r.grant = {s.text(0), s.text(1), s.text(2), s.text(3)};
    if (!s.isNull(6)) {
      r.state = RefreshRotation::State::Revoked;
      return r;
    }
    if (!s.isNull(5)) {
      // A rotated token presented again: someone holds a copy. End the whole family.
      Statement revoke(c, "UPDATE refresh_tokens SET revoked_at = ?2 WHERE family = ?1"
                          " AND revoked_at IS NULL");
      revoke.bind(1, r.grant.family).bind(2, now).run();
      r.state = RefreshRotation::State::Reused;
      return r;
    }
    if (s.integer(4) <= now) {
      r.state = RefreshRotation::State::Expired;
      return r;
    }
    Statement rotate(c, "UPDATE refresh_tokens SET rotated_at = ?2 WHERE token_digest = ?1");
    rotate.bind(1, oldDigest).bind(2, now).run();
    if (auto saved = saveRefreshToken(newDigest, r.grant, newExpiresAt); !saved)
      raise(saved.error());
    r.state = RefreshRotation::State::Rotated;
    return r;
  });
}

Result<void> SqliteAuthStore::setConnectorToken(const std::string& accountId,
                                                const std::string& tokenDigest) {
  return db_.write([&](Connection& c) -> Result<void> {
    Statement s(c, "UPDATE accounts SET connector_token_digest = ?2 WHERE id = ?1");
    s.bind(1, accountId).bind(2, tokenDigest).run();
    if (c.changes() == 0)
      return Error::notFound("No such account");
    return {};
  });
}

Result<Account> SqliteAuthStore::findAccountByConnectorToken(const std::string& tokenDigest) {
  return db_.read([&](Connection& c) -> Result<Account> {
    Statement s(c, "SELECT id, email, name, created_at FROM accounts"
                   " WHERE connector_token_digest = ?1");
    s.bind(1, tokenDigest);
    if (!s.step())
      return Error::notFound("Unknown connector token");
    return readAccount(s);
  });
}

} // namespace wrendle::service
