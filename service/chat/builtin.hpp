// The built-in assistant: the service's own model, used when a turn names no provider. It needs
// no network and answers deterministically from the project tools' results, through the same
// chat loop as a provider model, so every chunk the stream knows is exercised for real.
//
// Steps of one answer (each a Model::step over the conversation so far):
//
// | step | when                                          | what it does                              |
// |------|-----------------------------------------------|-------------------------------------------|
// | 1    | no tool result after the author's question    | reasoning; calls list_documents, plus      |
// |      |                                               | search_project for a quoted phrase or a    |
// |      |                                               | "where/find/search ..." name, plus         |
// |      |                                               | get_project_memory when the question is    |
// |      |                                               | about the brief, the open notes or the     |
// |      |                                               | memory                                     |
// | 2    | the document map is back and the question     | reasoning; calls read_document (a long one |
// |      | names a document's title (or "this document"  | waits for approval)                        |
// |      | with one on screen), not read yet             |                                            |
// | 3    | otherwise                                     | reasoning; writes the answer, then stops   |
//
// What the answer says, by the tool results it has:
//
// | result             | answer                                                                  |
// |--------------------|-------------------------------------------------------------------------|
// | read_document      | title and word count, the opening quoted, an outline of the paragraphs' |
// |                    | first sentences                                                         |
// | read declined      | that the document was not read, and what else can be asked              |
// | search_project     | how often and in which documents the phrase occurs, one quoted passage  |
// |                    | per document                                                            |
// | get_project_memory | the brief quoted (or that there is none), the open notes                |
// | only the map       | counts of documents, folders and words, and the titles with their words |
// | no project         | what the assistant can do once a project is open                        |
//
// The answer is written in English. Usage counts are estimated at four characters a token.
#pragma once

#include "service/chat/model.hpp"

#include <optional>
#include <string>

namespace wrendle::service::chat {

class BuiltinModel final : public Model {
public:
  // `documentId`: the document on screen, if any.
  explicit BuiltinModel(std::optional<std::string> documentId = std::nullopt)
      : documentId_(std::move(documentId)) {}

  Result<FinishReason> step(const ModelRequest& request, ModelEvents& events) override;

private:
  std::optional<std::string> documentId_;
};

// The phrase a question asks to find: a quoted phrase, else the words after "where is",
// "where does", "find", "search for", "occurrences of", "mentions of"; empty when none.
std::string searchPhrase(std::string_view question);

} // namespace wrendle::service::chat
