// Answers on the wire: records written straight to JSON text (no intermediate tree), with
// stored `contentJson` sent as a JSON string exactly as it was received. Timestamps are
// YYYY-MM-DDTHH:MM:SS.mmmZ (base/timestamp.hpp).
//
// | record      | fields                                                                        |
// |-------------|-------------------------------------------------------------------------------|
// | document    | id, projectId, parentId, nodeKind, systemRole, title, status, contentJson,    |
// |             | contentText, sortOrder, deletedAt, createdAt, updatedAt, versions,            |
// |             | versionCount, intakes, writingGoals, scanState, connectorActivity             |
// | project     | id, name, kind, language, isSample, sortOrder, createdAt, updatedAt,          |
// |             | documents, annotations, characters, locations, charterItems,                  |
// |             | bibliographyItems, checklistItems, writingGoals                               |
// | version     | id, documentId, kind, summary, createdAt, wordCount                           |
// | annotation  | id, documentId, projectId, rangeFrom, rangeTo, quote, body, state, createdAt  |
// | save answer | ok, reason, writtenBy, updatedAt, title, scanState, autoVersionCreated        |
#pragma once

#include "service/store/records.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrendle::service::api {

// Compact JSON text, written front to back. Strings that are not valid UTF-8 are written with
// U+FFFD in place of the bad bytes.
class JsonWriter {
public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);
  JsonWriter& string(std::string_view value);
  JsonWriter& integer(int64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  JsonWriter& timestamp(int64_t ms);
  JsonWriter& optionalString(const std::optional<std::string>& value);
  JsonWriter& optionalTimestamp(const std::optional<int64_t>& value);
  JsonWriter& stringList(const std::vector<std::string>& values);
  JsonWriter& emptyArray();

  std::string take() { return std::move(out_); }
  void reserve(size_t bytes) { out_.reserve(bytes); }

private:
  void comma();
  std::string out_;
  bool needComma_ = false;
};

void writeVersion(JsonWriter& w, const VersionInfo& v);
// A version with its `contentJson` and `contentText`.
void writeVersionContent(JsonWriter& w, const VersionContent& v);
void writeAnnotation(JsonWriter& w, const Annotation& a);
void writeDocument(JsonWriter& w, const Document& d);
void writeProject(JsonWriter& w, const Project& p);
void writeSaveOutcome(JsonWriter& w, const SaveOutcome& s);
// `connectorActivity`: an object, or null when no outside client has touched the document.
void writeConnectorActivity(JsonWriter& w, const std::optional<ConnectorActivity>& a);

// {"key":"value",...}
std::string
stringsObject(std::initializer_list<std::pair<std::string_view, std::string_view>> members);

// [record,...]
template <typename T>
std::string listJson(void (*write)(JsonWriter&, const T&), const std::vector<T>& items) {
  JsonWriter w;
  w.beginArray();
  for (const auto& item : items)
    write(w, item);
  w.endArray();
  return w.take();
}

// {"key":record}
template <typename T>
std::string wrappedJson(std::string_view key, void (*write)(JsonWriter&, const T&), const T& item) {
  JsonWriter w;
  w.beginObject().key(key);
  write(w, item);
  w.endObject();
  return w.take();
}

} // namespace wrendle::service::api
