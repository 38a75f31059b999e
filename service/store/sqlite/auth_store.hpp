// Accounts and sign-in records on the shared SQLite database (see database.hpp).
#pragma once

#include "service/store/auth_store.hpp"
#include "service/store/sqlite/database.hpp"

namespace wrendle::service {

class SqliteAuthStore final : public AuthStore {
public:
  explicit SqliteAuthStore(sqlite::Database& db) : db_(db) {}

  Result<Account> createAccount(const std::string& email, const std::string& name,
                                const std::string& passwordHash) override;
  Result<Account> createFirstAccount(const std::string& email, const std::string& name,
                                     const std::string& passwordHash) override;
  Result<int64_t> accountCount() override;
  Result<std::pair<Account, std::string>> findAccountByEmail(const std::string& email) override;
  Result<Account> findAccount(const std::string& accountId) override;
  Result<void> saveAuthCode(const AuthCode& code) override;
  Result<CodeRedemption> redeemAuthCode(const std::string& codeDigest,
                                        const std::string& family) override;
  Result<void> saveRefreshToken(const std::string& tokenDigest, const RefreshGrant& grant,
                                int64_t expiresAt) override;
  Result<RefreshRotation>
  rotateRefreshToken(const std::string& oldDigest, const std::string& newDigest,
                     int64_t newExpiresAt, int64_t graceMs, const std::string& clientId,
                     const std::function<std::string(const RefreshGrant&)>& sealAnswer) override;
  Result<RefreshGrant> findRefreshGrant(const std::string& tokenDigest) override;
  Result<void> revokeFamily(const std::string& family, int64_t forgetBeforeMs) override;
  Result<std::vector<RevokedFamily>> revokedFamiliesSince(int64_t seq) override;
  Result<void> setConnectorToken(const std::string& accountId, const std::string& tokenDigest,
                                 const std::string& family, int64_t expiresAt) override;
  Result<Account> findAccountByConnectorToken(const std::string& tokenDigest) override;
  Result<std::string> signingSecret(const std::string& makeIfMissing) override;

private:
  sqlite::Database& db_;
};

} // namespace wrendle::service
