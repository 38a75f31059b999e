// The embedded store: every per-resource store over one SQLite database (database.hpp).
#pragma once

#include "service/clock.hpp"
#include "service/store/sqlite/annotation_store.hpp"
#include "service/store/sqlite/auth_store.hpp"
#include "service/store/sqlite/chat_store.hpp"
#include "service/store/sqlite/database.hpp"
#include "service/store/sqlite/document_store.hpp"
#include "service/store/sqlite/project_store.hpp"
#include "service/store/sqlite/replay_store.hpp"
#include "service/store/sqlite/trash_store.hpp"
#include "service/store/sqlite/version_store.hpp"
#include "service/store/store.hpp"

#include <filesystem>
#include <memory>

namespace wrendle::service {

class SqliteStore final : public Store {
public:
  // Opens (creating when missing) the database at `file` and brings its schema up to date.
  static Result<std::unique_ptr<SqliteStore>> open(const std::filesystem::path& file,
                                                   const Clock& clock, StoreSettings settings = {});

  // The schema version this build writes (PRAGMA user_version).
  static int schemaVersion();

  AuthStore& auth() override { return auth_; }
  ProjectStore& projects() override { return projects_; }
  DocumentStore& documents() override { return documents_; }
  VersionStore& versions() override { return versions_; }
  AnnotationStore& annotations() override { return annotations_; }
  TrashStore& trash() override { return trash_; }
  ReplayStore& replays() override { return replays_; }
  ChatStore& chats() override { return chats_; }

private:
  explicit SqliteStore(std::unique_ptr<sqlite::Database> db);

  std::unique_ptr<sqlite::Database> db_;
  SqliteAuthStore auth_;
  SqliteProjectStore projects_;
  SqliteDocumentStore documents_;
  SqliteVersionStore versions_;
  SqliteAnnotationStore annotations_;
  SqliteTrashStore trash_;
  SqliteReplayStore replays_;
  SqliteChatStore chats_;
};

} // namespace wrendle::service
