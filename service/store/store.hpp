// The service's storage, one interface per resource. Every operation is one transaction and is
// scoped to an account: another account's ids answer NotFound, exactly like ids that never
// existed. SqliteStore (store/sqlite/) implements them all over one database; another engine
// implements the same interfaces beside it.
#pragma once

#include "service/store/annotation_store.hpp"
#include "service/store/auth_store.hpp"
#include "service/store/chat_store.hpp"
#include "service/store/document_store.hpp"
#include "service/store/project_store.hpp"
#include "service/store/replay_store.hpp"
#include "service/store/trash_store.hpp"
#include "service/store/version_store.hpp"

namespace wrendle::service {

class Store {
public:
  virtual ~Store() = default;

  virtual AuthStore& auth() = 0;
  virtual ProjectStore& projects() = 0;
  virtual DocumentStore& documents() = 0;
  virtual VersionStore& versions() = 0;
  virtual AnnotationStore& annotations() = 0;
  virtual TrashStore& trash() = 0;
  virtual ReplayStore& replays() = 0;
  virtual ChatStore& chats() = 0;
};

} // namespace wrendle::service
