#include "shell/vault/vault.hpp"

#include "base/text.hpp"

#include <glib.h>
#include <libsecret/secret.h>
#include <memory>

namespace wrendle::shell::vault {

namespace {

// Items are found by service and account alone, whichever schema name wrote them.
const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema out{};
    out.name = "com.varnholme.wrendle.desktop";
    out.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    out.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    out.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return &s;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct TableFree {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using TablePtr = std::unique_ptr<GHashTable, TableFree>;

struct ValueFree {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueFree>;

// The attributes of one instance's item. The table borrows `instance`'s buffer.
Result<TablePtr> attributesFor(const std::string& instance) {
  // The store carries attribute values as D-Bus strings: UTF-8 without NUL.
  if (!text::isValidUtf8(instance) || instance.find('\0') != std::string::npos) {
    return Error::invalid("the instance name is not a valid credential-store attribute");
  }
  TablePtr t(g_hash_table_new(g_str_hash, g_str_equal));
  // kService views a string literal, so its data is NUL-terminated.
  g_hash_table_insert(t.get(), const_cast<char*>("service"), const_cast<char*>(kService.data()));
  g_hash_table_insert(t.get(), const_cast<char*>("account"), const_cast<char*>(instance.c_str()));
  return t;
}

Error storeError(std::string_view prefix, const GError* e) {
  return Error::io(std::string(prefix) + " " + (e && e->message ? e->message : "unknown error"));
}

// True when the failure means the store cannot be used at all (as opposed to a failure of this
// one request): the session bus or the Secret Service cannot be reached, or the collection that
// would hold the item is missing or locked.
bool storeUnusable(const GError* e) {
  if (e->domain == G_IO_ERROR) {
    return true; // connecting to the bus failed (no address, no socket, refused, timed out)
  }
  if (e->domain == G_DBUS_ERROR) {
    switch (e->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      return true;
    default:
      return false;
    }
  }
  if (e->domain == SECRET_ERROR) {
    return e->code == SECRET_ERROR_IS_LOCKED || e->code == SECRET_ERROR_NO_SUCH_OBJECT;
  }
  return false;
}

} // namespace

Result<std::optional<std::string>> readRefreshToken(std::string_view instance) {
  std::string account(instance);
  auto attributes = attributesFor(account);
  if (!attributes) {
    return std::move(attributes).error();
  }
  GError* raw = nullptr;
  ValuePtr value(secret_password_lookupv_binary_sync(schema(), attributes->get(), nullptr, &raw));
  ErrorPtr error(raw);
  if (error) {
    if (storeUnusable(error.get())) {
      return std::optional<std::string>();
    }
    return storeError(kReadPrefix, error.get());
  }
  if (!value) {
    return std::optional<std::string>();
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string_view secret(bytes ? bytes : "", bytes ? length : 0);
  if (!text::isValidUtf8(secret)) {
    return Error::io(std::string(kReadPrefix) + " the stored secret is not valid UTF-8");
  }
  return std::optional<std::string>(std::string(secret));
}

Result<void> storeRefreshToken(std::string_view instance, std::string_view token) {
  std::string account(instance);
  auto attributes = attributesFor(account);
  if (!attributes) {
    return std::move(attributes).error();
  }
  std::string label = "Wrendle sign-in (" + account + ")";
  ValuePtr value(secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
  GError* raw = nullptr;
  gboolean stored =
      secret_password_storev_binary_sync(schema(), attributes->get(), SECRET_COLLECTION_DEFAULT,
                                         label.c_str(), value.get(), nullptr, &raw);
  ErrorPtr error(raw);
  if (error || !stored) {
    return storeError(kStorePrefix, error.get());
  }
  return {};
}

Result<void> clearRefreshToken(std::string_view instance) {
  std::string account(instance);
  auto attributes = attributesFor(account);
  if (!attributes) {
    return std::move(attributes).error();
  }
  GError* raw = nullptr;
  // FALSE without an error: there was no item, which counts as cleared.
  secret_password_clearv_sync(schema(), attributes->get(), nullptr, &raw);
  ErrorPtr error(raw);
  if (error) {
    return storeError(kClearPrefix, error.get());
  }
  return {};
}

Vault::Vault(runtime::EventLoop& loop, runtime::WorkerPool& pool) : lane_(loop, pool, "vault") {}

runtime::Pending<std::optional<std::string>> Vault::read(std::string instance,
                                                         runtime::CancellationToken token) {
  return lane_.run([instance = std::move(instance)] { return readRefreshToken(instance); },
                   std::move(token));
}

runtime::Pending<void> Vault::store(std::string instance, std::string refreshToken) {
  return lane_.run([instance = std::move(instance), refreshToken = std::move(refreshToken)] {
    return storeRefreshToken(instance, refreshToken);
  });
}

runtime::Pending<void> Vault::clear(std::string instance) {
  return lane_.run([instance = std::move(instance)] { return clearRefreshToken(instance); });
}

} // namespace wrendle::shell::vault
