// The project tools the assistant may call during a turn, run against the store as the signed-in
// account, inside the turn's project only.
//
// | tool               | input                    | output                                      |
// |--------------------|--------------------------|---------------------------------------------|
// | list_documents     | none                     | project, documents [{id, title, nodeKind,   |
// |                    |                          | parentId, status, words}], documentCount,   |
// |                    |                          | folderCount, totalWords                     |
// | read_document      | documentId or title      | documentId, title, words, text (at most     |
// |                    |                          | kMaxReadBytes), truncated                   |
// | search_project     | query                    | query, matchCount, documents [{documentId,  |
// |                    |                          | title, count, passages}]                    |
// | get_project_memory | kind (brief, notes, all) | project {name, kind, language}, brief,      |
// |                    |                          | notes [{document, quote, body}]             |
//
// Reading a document of more than kApprovalWords words asks the author first.
#pragma once

#include "base/result.hpp"
#include "service/chat/model.hpp"
#include "service/store/store.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace wrendle::service::chat {

constexpr int64_t kApprovalWords = 2000;
constexpr size_t kMaxReadBytes = 60'000;
constexpr size_t kMaxPassagesPerDocument = 3;

class ProjectTools {
public:
  ProjectTools(Store& store, std::string accountId, std::string projectId)
      : store_(store), accountId_(std::move(accountId)), projectId_(std::move(projectId)) {}

  // The definitions sent to the model.
  static std::vector<ModelTool> definitions();

  // True when the call must wait for the author's approval.
  bool needsApproval(const std::string& name, const nlohmann::json& input);
  // The progress text shown while the tool runs.
  static std::string statusText(const std::string& name, const nlohmann::json& input);
  // A short label of what the tool brought into the answer ("Document map", a title, ...).
  static std::string contextLabel(const std::string& name, const nlohmann::json& input);

  // Runs the tool; a refusal (unknown tool, a document outside the project) is an Error whose
  // message the model reads.
  Result<nlohmann::json> run(const std::string& name, const nlohmann::json& input);

private:
  Result<Document> findDocument(const nlohmann::json& input);
  Result<nlohmann::json> listDocuments();
  Result<nlohmann::json> readDocument(const nlohmann::json& input);
  Result<nlohmann::json> searchProject(const nlohmann::json& input);
  Result<nlohmann::json> projectMemory(const nlohmann::json& input);

  Store& store_;
  std::string accountId_;
  std::string projectId_;
};

// Case-insensitive (ASCII) byte offsets of `needle` in `text`, without overlaps.
std::vector<size_t> findAll(std::string_view text, std::string_view needle);
// About `radius` bytes either side of [at, at + length), cut at word and UTF-8 boundaries.
std::string passageAround(std::string_view text, size_t at, size_t length, size_t radius = 90);

} // namespace wrendle::service::chat
