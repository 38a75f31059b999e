// The stores every HTTP-level table runs on, as the rows of a parameterised fixture: the embedded
// SQLite store over the service's data directory, and PostgreSQL (one throw-away server for the
// test program, a database of its own for each service a test starts).
#pragma once

#include "service/service.hpp"

#include <gtest/gtest.h>
#include <string>
#include <tuple>

namespace wrendle::service::testing {

enum class StoreKind { Sqlite, Postgresql };

inline const auto kEveryStore = ::testing::Values(StoreKind::Sqlite, StoreKind::Postgresql);

const char* storeName(StoreKind kind);
// Row labels: "Sqlite", "Postgresql".
inline std::string storeRowName(const ::testing::TestParamInfo<StoreKind>& row) {
  return storeName(row.param);
}

// The store of a row that is a store, or a tuple whose first member is one.
inline StoreKind storeOf(StoreKind row) {
  return row;
}
template <typename... More> StoreKind storeOf(const std::tuple<StoreKind, More...>& row) {
  return std::get<0>(row);
}

// Places a test service's data on `kind`: for SQLite nothing changes (the data directory holds
// it); for PostgreSQL `config.database` names a new database, empty or a copy of the database
// `copyOf`. Answers that database's name ("" for SQLite), for copies to name.
std::string placeStore(StoreKind kind, ServiceConfig& config, const std::string& copyOf = "");

} // namespace wrendle::service::testing
