// Runs against a real Secret Service: the private D-Bus session and unlocked keyring that
// tools/test-env.sh sets up. Outside it every test refuses to run, so no test can reach the
// author's own keyring.
#include "base/runtime/manual_loop.hpp"
#include "shell/vault/vault.hpp"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace wrendle::shell::vault {
namespace {

bool underTestEnv() {
  const char* inner = std::getenv("WRENDLE_TEST_ENV_INNER");
  return inner != nullptr && std::string_view(inner) == "1" &&
         std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
}

// The stored form, written down independently of vault.cpp: items are found by the attributes
// service and account, whatever schema name wrote them.
const SecretSchema* lookupSchema() {
  static const SecretSchema s = [] {
    SecretSchema out{};
    out.name = "wrendle.test.any";
    out.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    out.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return &s;
}

// Reads an item's secret bytes directly from the store; nullopt when there is none.
std::optional<std::string> rawSecret(const std::string& account) {
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(
      lookupSchema(), nullptr, &error, "service", "com.varnholme.wrendle.desktop", "account",
      account.c_str(), nullptr);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return std::nullopt;
  }
  if (!value) {
    return std::nullopt;
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string out(bytes, length);
  secret_value_unref(value);
  return out;
}

// Writes secret bytes under the vault's attributes, bypassing the vault.
void plantSecret(const std::string& account, const std::string& bytes) {
  SecretValue* value =
      secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
  GError* error = nullptr;
  secret_password_store_binary_sync(lookupSchema(), SECRET_COLLECTION_DEFAULT, "planted", value,
                                    nullptr, &error, "service", "com.varnholme.wrendle.desktop",
                                    "account", account.c_str(), nullptr);
  secret_value_unref(value);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
}

const std::vector<std::string> kInstances{"production", "staging", "Staging Ω"};

class VaultTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!underTestEnv()) {
      GTEST_FAIL() << "run under tools/test-env.sh (private D-Bus session and keyring)";
    }
    for (const auto& instance : kInstances) {
      ASSERT_TRUE(clearRefreshToken(instance));
    }
  }
};

TEST_F(VaultTest, ReadStoreClear) {
  enum class Op { Read, Store, Clear };
  struct Step {
    Op op;
    std::string instance;
    std::optional<std::string> value; // Store: the token; Read: what it must answer
  };
  struct Row {
    const char* label;
    std::vector<Step> steps;
  };
  const Row rows[] = {
      {"never stored reads null", {{Op::Read, "production", std::nullopt}}},
      {"a second store keeps only the second token",
       {{Op::Store, "production", "first"},
        {Op::Store, "production", "second"},
        {Op::Read, "production", "second"}}},
      {"clearing a missing item succeeds",
       {{Op::Clear, "production", {}}, {Op::Read, "production", std::nullopt}}},
      {"store then clear leaves nothing",
       {{Op::Store, "production", "t"},
        {Op::Clear, "production", {}},
        {Op::Read, "production", std::nullopt}}},
      {"instances are independent",
       {{Op::Store, "production", "prod-token"},
        {Op::Store, "staging", "stage-token"},
        {Op::Clear, "staging", {}},
        {Op::Read, "production", "prod-token"},
        {Op::Read, "staging", std::nullopt}}},
      {"any instance and token text is kept unchanged",
       {{Op::Store, "Staging Ω", "tök€n with spaces\tand\nlines"},
        {Op::Read, "Staging Ω", "tök€n with spaces\tand\nlines"},
        {Op::Read, "staging", std::nullopt}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    for (const auto& instance : kInstances) {
      ASSERT_TRUE(clearRefreshToken(instance));
    }
    for (const auto& step : row.steps) {
      switch (step.op) {
      case Op::Read: {
        auto r = readRefreshToken(step.instance);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, step.value) << step.instance;
        break;
      }
      case Op::Store: {
        auto r = storeRefreshToken(step.instance, *step.value);
        ASSERT_TRUE(r) << r.error().message;
        // The item carries the token's exact bytes under service and account.
        EXPECT_EQ(rawSecret(step.instance), step.value);
        break;
      }
      case Op::Clear: {
        auto r = clearRefreshToken(step.instance);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(rawSecret(step.instance), std::nullopt);
        break;
      }
      }
    }
  }
}

TEST_F(VaultTest, ASecretThatIsNotUtf8IsAReadError) {
  plantSecret("production", std::string("tok\xff\xfe", 5));
  auto r = readRefreshToken("production");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Io);
  EXPECT_EQ(r.error().message.rfind(std::string(kReadPrefix) + " ", 0), 0u) << r.error().message;
  // The other instance is unaffected.
  EXPECT_TRUE(readRefreshToken("staging"));
}

runtime::Task<std::optional<std::string>> storeClearRead(Vault* vault, std::string token) {
  // Both writes are queued before either is awaited; the clear is awaited first.
  auto stored = vault->store("production", std::move(token));
  auto cleared = vault->clear("production");
  auto c = co_await cleared;
  auto s = co_await stored;
  if (!s || !c) {
    co_return fail(Error::internal("a write failed"));
  }
  auto read = vault->read("production");
  Result<std::optional<std::string>> r = co_await read;
  co_return co_await runtime::orReturn(std::move(r));
}

// Operations keep the order they were issued in, however the awaits are ordered.
TEST_F(VaultTest, StoreThenClearIssuedBackToBackLeavesNothing) {
  runtime::ManualLoop loop;
  runtime::WorkerPool pool(2);
  Vault vault(loop, pool);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    auto r = runtime::runSync(loop, storeClearRead(&vault, "token-" + std::to_string(i)));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, std::nullopt);
  }
}

// Each case runs in a child process (gtest re-executes this binary for just this test, so the
// child has never talked to a bus), with the session bus taken away before libsecret's first
// call. GDBus keeps its bus connection for the life of a process, which is why the parent
// cannot do this itself. DISPLAY goes too: with one, GDBus would autolaunch a new bus.
TEST(VaultWithoutABus, ReadsNullAndWritesFail) {
  if (!underTestEnv()) {
    GTEST_FAIL() << "run under tools/test-env.sh (private D-Bus session and keyring)";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Row {
    const char* label;
    const char* address; // DBUS_SESSION_BUS_ADDRESS in the child; null: unset
  };
  const Row rows[] = {
      {"the bus address leads nowhere", "unix:path=/nonexistent/wrendle-test/bus"},
      {"no bus address at all", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EXIT(
        {
          ::unsetenv("DISPLAY");
          if (row.address) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", row.address, 1);
          } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            // GDBus also looks for $XDG_RUNTIME_DIR/bus.
            ::setenv("XDG_RUNTIME_DIR", "/nonexistent/wrendle-test", 1);
          }
          auto read = readRefreshToken("production");
          auto store = storeRefreshToken("production", "t");
          auto clear = clearRefreshToken("production");
          std::fprintf(stderr, "read=%s|store=%s|clear=%s|\n",
                       !read   ? ("error " + read.error().message).c_str()
                       : *read ? "token"
                               : "null",
                       store ? "ok" : store.error().message.c_str(),
                       clear ? "ok" : clear.error().message.c_str());
          std::fflush(stderr);
          ::_exit(0);
        },
        ::testing::ExitedWithCode(0),
        "read=null\\|store=could not write to the keychain: [^|]+\\|clear=could not clear the "
        "keychain: [^|]+\\|");
  }
}

} // namespace
} // namespace wrendle::shell::vault
