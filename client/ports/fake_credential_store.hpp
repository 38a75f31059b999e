// FakeCredentialStore: the CredentialStore of tests, a map in memory. Operations answer at once
// and in call order; a failure set for an operation answers every call of it until reset.
//
//   FakeCredentialStore store;
//   store.secrets["production"] = "rt-1";
//   store.writeError = Error::io("could not write to the keychain: locked");
#pragma once

#include "client/ports/credential_store.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wrendle::client::ports {

class FakeCredentialStore final : public CredentialStore {
public:
  std::map<std::string, std::string> secrets; // account → secret
  std::optional<Error> readError;
  std::optional<Error> writeError;
  std::optional<Error> clearError;
  // "read <account>", "write <account>", "clear <account>", in call order (never the secret).
  std::vector<std::string> calls;

private:
  runtime::Task<std::optional<std::string>> readImpl(std::string account,
                                                     runtime::CancellationToken token) override;
  runtime::Task<void> writeImpl(std::string account, std::string secret) override;
  runtime::Task<void> clearImpl(std::string account) override;
};

} // namespace wrendle::client::ports
