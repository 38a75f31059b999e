// Accounts and sign-in records on the shared PostgreSQL database (see database.hpp).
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

// Ends every live token of a refresh-token family.
void revokeFamily(Connection& c, const std::string& family, int64_t now) {
  c.exec("UPDATE refresh_tokens SET revoked_at = $2 WHERE family = $1 AND revoked_at IS NULL",
         {family, now});
}
} // namespace

Result<Account> PgAuthStore::createAccount(const std::string& email, const std::string& name,
                                           const std::string& passwordHash) {
  return db_.write([&](Connection& c) -> Result<Account> {
    if (!c.exec("SELECT 1 FROM accounts WHERE email = $1", {email}).empty())
      return Error::invalid("An account with this email already exists");
    Account a{pg::newId("u_"), email, name, db_.nowMs()};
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
           " code_challenge, scope, expires_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
           {code.codeDigest, code.accountId, code.clientId, code.redirectUri, code.codeChallenge,
            code.scope, code.expiresAt});
    return {};
  });
}

Result<CodeRedemption> PgAuthStore::redeemAuthCode(const std::string& codeDigest) {
  return db_.write([&](Connection& c) -> Result<CodeRedemption> {
    const Rows r =
        c.exec("SELECT account_id, client_id, redirect_uri, code_challenge, scope, expires_at,"
               " used_at, family FROM auth_codes WHERE code_digest = $1 FOR UPDATE",
               {codeDigest});
    CodeRedemption out;
    if (r.empty())
      return out;
    out.code = {codeDigest,   r.text(0, 0), r.text(0, 1),   r.text(0, 2),
                r.text(0, 3), r.text(0, 4), r.integer(0, 5)};
    if (!r.isNull(0, 6)) {
      out.state = CodeRedemption::State::Reused;
      if (auto family = r.optionalText(0, 7))
        revokeFamily(c, *family, db_.nowMs());
      return out;
    }
    c.exec("UPDATE auth_codes SET used_at = $2 WHERE code_digest = $1", {codeDigest, db_.nowMs()});
    out.state = CodeRedemption::State::Fresh;
    return out;
  });
}

Result<void> PgAuthStore::linkCodeToFamily(const std::string& codeDigest,
                                           const std::string& family) {
  return db_.write([&](Connection& c) -> Result<void> {
    c.exec("UPDATE auth_codes SET family = $2 WHERE code_digest = $1", {codeDigest, family});
    return {};
  });
}

Result<void> PgAuthStore::saveRefreshToken(const std::string& tokenDigest,
                                           const RefreshGrant& grant, int64_t expiresAt) {
  return db_.write([&](Connection& c) -> Result<void> {
    c.exec("INSERT INTO refresh_tokens (token_digest, family, account_id, client_id, scope,"
           " created_at, expires_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
           {tokenDigest, grant.family, grant.accountId, grant.clientId, grant.scope, db_.nowMs(),
            expiresAt});
    return {};
  });
}

Result<RefreshRotation> PgAuthStore::rotateRefreshToken(const std::string& oldDigest,
                                                        const std::string& newDigest,
                                                        int64_t newExpiresAt) {
  return db_.write([&](Connection& c) -> Result<RefreshRotation> {
    const int64_t now = db_.nowMs();
    const Rows r =
        c.exec("SELECT account_id, client_id, scope, family, expires_at, rotated_at, revoked_at"
               " FROM refresh_tokens WHERE token_digest = $1 FOR UPDATE",
               {oldDigest});
    RefreshRotation out;
    if (r.empty())
      return out;
    out.grant = {r.text(0, 0), r.text(0, 1), r.text(0, 2), r.text(0, 3)};
    if (!r.isNull(0, 6)) {
      out.state = RefreshRotation::State::Revoked;
      return out;
    }
    if (!r.isNull(0, 5)) {
      // A rotated token presented again: someone holds a copy. End the whole family.
      revokeFamily(c, out.grant.family, now);
      out.state = RefreshRotation::State::Reused;
      return out;
    }
    if (r.integer(0, 4) <= now) {
      out.state = RefreshRotation::State::Expired;
      return out;
    }
    c.exec("UPDATE refresh_tokens SET rotated_at = $2 WHERE token_digest = $1", {oldDigest, now});
    auto saved = saveRefreshToken(newDigest, out.grant, newExpiresAt);
    if (!saved)
      pg::raise(saved.error());
    out.state = RefreshRotation::State::Rotated;
    return out;
  });
}

Result<void> PgAuthStore::setConnectorToken(const std::string& accountId,
                                            const std::string& tokenDigest) {
  return db_.write([&](Connection& c) -> Result<void> {
    const Rows r = c.exec("UPDATE accounts SET connector_token_digest = $2 WHERE id = $1",
                          {accountId, tokenDigest});
    if (r.affected() == 0)
      return Error::notFound("No such account");
    return {};
  });
}

Result<Account> PgAuthStore::findAccountByConnectorToken(const std::string& tokenDigest) {
  return db_.read([&](Connection& c) -> Result<Account> {
    const Rows r = c.exec(std::string("SELECT ") + kAccountColumns +
                              " FROM accounts WHERE connector_token_digest = $1",
                          {tokenDigest});
    if (r.empty())
      return Error::notFound("Unknown connector token");
    return readAccount(r);
  });
}

} // namespace wrendle::service
