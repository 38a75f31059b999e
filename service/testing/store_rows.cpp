#include "service/testing/store_rows.hpp"

#include "service/testing/pg_server.hpp"

namespace wrendle::service::testing {

const char* storeName(StoreKind kind) {
  return kind == StoreKind::Sqlite ? "Sqlite" : "Postgresql";
}

std::string placeStore(StoreKind kind, ServiceConfig& config, const std::string& copyOf) {
  if (kind == StoreKind::Sqlite)
    return "";
  auto& server = PgServer::shared();
  const std::string name = server.freshName("service");
  server.createDatabase(name, copyOf);
  config.database = server.uri(name);
  return name;
}

} // namespace wrendle::service::testing
