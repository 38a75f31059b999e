#include "service/api/wire.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "base/timestamp.hpp"

namespace wrendle::service::api {

void JsonWriter::comma() {
  if (needComma_)
    out_ += ',';
}

JsonWriter& JsonWriter::beginObject() {
  comma();
  out_ += '{';
  needComma_ = false;
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  out_ += '}';
  needComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  comma();
  out_ += '[';
  needComma_ = false;
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  out_ += ']';
  needComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  string(name);
  out_ += ':';
  needComma_ = false;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view value) {
  comma();
  if (text::isValidUtf8(value))
    appendJsonString(out_, value);
  else
    appendJsonString(out_, text::toValidUtf8(value));
  needComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::integer(int64_t value) {
  comma();
  out_ += std::to_string(value);
  needComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  comma();
  out_ += value ? "true" : "false";
  needComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::null() {
  comma();
  out_ += "null";
  needComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::timestamp(int64_t ms) {
  return string(formatTimestamp(ms));
}

JsonWriter& JsonWriter::optionalString(const std::optional<std::string>& value) {
  return value ? string(*value) : null();
}

JsonWriter& JsonWriter::optionalTimestamp(const std::optional<int64_t>& value) {
  return value ? timestamp(*value) : null();
}

JsonWriter& JsonWriter::stringList(const std::vector<std::string>& values) {
  beginArray();
  for (const auto& v : values)
    string(v);
  return endArray();
}

JsonWriter& JsonWriter::emptyArray() {
  return beginArray().endArray();
}

namespace {
void writeVersionFields(JsonWriter& w, const VersionInfo& v) {
  w.key("id").string(v.id);
  w.key("documentId").string(v.documentId);
  w.key("kind").string(v.kind);
  w.key("summary").string(v.summary);
  w.key("createdAt").timestamp(v.createdAt);
  w.key("wordCount").integer(v.wordCount);
}
} // namespace

void writeVersion(JsonWriter& w, const VersionInfo& v) {
  w.beginObject();
  writeVersionFields(w, v);
  w.endObject();
}

void writeVersionContent(JsonWriter& w, const VersionContent& v) {
  w.beginObject();
  writeVersionFields(w, v.info);
  w.key("contentJson").string(v.contentJson);
  w.key("contentText").string(v.contentText);
  w.endObject();
}

void writeAnnotation(JsonWriter& w, const Annotation& a) {
  w.beginObject();
  w.key("id").string(a.id);
  w.key("documentId").string(a.documentId);
  w.key("projectId").string(a.projectId);
  w.key("rangeFrom").integer(a.rangeFrom);
  w.key("rangeTo").integer(a.rangeTo);
  w.key("quote").string(a.quote);
  w.key("body").string(a.body);
  w.key("state").string(a.state);
  w.key("createdAt").timestamp(a.createdAt);
  w.endObject();
}

void writeDocument(JsonWriter& w, const Document& d) {
  w.beginObject();
  w.key("id").string(d.id);
  w.key("projectId").string(d.projectId);
  w.key("parentId").optionalString(d.parentId);
  w.key("nodeKind").string(d.nodeKind);
  w.key("systemRole").optionalString(d.systemRole);
  w.key("title").string(d.title);
  w.key("status").string(d.status);
  w.key("contentJson").string(d.contentJson);
  w.key("contentText").string(d.contentText);
  w.key("sortOrder").integer(d.sortOrder);
  w.key("deletedAt").optionalTimestamp(d.deletedAt);
  w.key("createdAt").timestamp(d.createdAt);
  w.key("updatedAt").timestamp(d.updatedAt);
  w.key("versions").beginArray();
  for (const auto& v : d.versions)
    writeVersion(w, v);
  w.endArray();
  w.key("versionCount").integer(d.versionCount);
  w.key("intakes").emptyArray();
  w.key("writingGoals").emptyArray();
  w.key("scanState").string(d.scanState);
  w.key("connectorActivity");
  writeConnectorActivity(w, d.connectorActivity);
  w.endObject();
}

void writeConnectorActivity(JsonWriter& w, const std::optional<ConnectorActivity>& a) {
  if (!a) {
    w.null();
    return;
  }
  w.beginObject();
  w.key("client").string(a->client);
  w.key("lastReadAt").optionalTimestamp(a->lastReadAt);
  w.key("lastWriteAt").optionalTimestamp(a->lastWriteAt);
  w.endObject();
}

void writeProject(JsonWriter& w, const Project& p) {
  w.beginObject();
  w.key("id").string(p.id);
  w.key("name").string(p.name);
  w.key("kind").string(p.kind);
  w.key("language").string(p.language);
  w.key("isSample").boolean(p.isSample);
  w.key("sortOrder").integer(p.sortOrder);
  w.key("createdAt").timestamp(p.createdAt);
  w.key("updatedAt").timestamp(p.updatedAt);
  w.key("documents").beginArray();
  for (const auto& d : p.documents)
    writeDocument(w, d);
  w.endArray();
  w.key("annotations").beginArray();
  for (const auto& a : p.annotations)
    writeAnnotation(w, a);
  w.endArray();
  for (const char* empty : {"characters", "locations", "charterItems", "bibliographyItems",
                            "checklistItems", "writingGoals"})
    w.key(empty).emptyArray();
  w.endObject();
}

void writeSaveOutcome(JsonWriter& w, const SaveOutcome& s) {
  w.beginObject();
  w.key("ok").boolean(s.ok);
  w.key("reason");
  if (s.ok)
    w.null();
  else
    w.string(s.reason);
  w.key("writtenBy").optionalString(s.writtenBy);
  w.key("updatedAt").timestamp(s.updatedAt);
  w.key("title").string(s.title);
  w.key("scanState").string(s.scanState);
  w.key("autoVersionCreated").boolean(s.autoVersionCreated);
  w.endObject();
}

std::string
stringsObject(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  JsonWriter w;
  w.beginObject();
  for (const auto& [key, value] : members)
    w.key(key).string(value);
  w.endObject();
  return w.take();
}

} // namespace wrendle::service::api
