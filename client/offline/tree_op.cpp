#include "client/offline/tree_op.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sodium.h>

namespace wrendle::client::offline {

namespace {

json nullable(const std::optional<std::string>& s) {
  return s ? json(*s) : json();
}

Result<std::vector<std::string>> stringList(const json& j, std::string_view field) {
  Result<const json*> list = requireArray(j, field);
  if (!list.ok()) {
    return std::move(list).error();
  }
  std::vector<std::string> out;
  for (const json& id : **list) {
    if (!id.is_string()) {
      return Error::invalid("`" + std::string(field) + "` holds a value that is not an id");
    }
    out.push_back(id.get<std::string>());
  }
  return out;
}

Result<TreeOp> createFromJson(const json& j, bool folder) {
  Result<std::string> localId = requireString(j, "localId");
  Result<std::string> projectId = requireString(j, "projectId");
  Result<std::optional<std::string>> parentId = optionalString(j, "parentId");
  Result<std::optional<std::string>> title = optionalString(j, "title");
  Result<std::optional<std::string>> at = optionalString(j, "at");
  for (const Error* e :
       {localId.ok() ? nullptr : &localId.error(), projectId.ok() ? nullptr : &projectId.error(),
        parentId.ok() ? nullptr : &parentId.error(), title.ok() ? nullptr : &title.error(),
        at.ok() ? nullptr : &at.error()}) {
    if (e != nullptr) {
      return *e;
    }
  }
  return TreeOp{CreateNode{folder, *localId, *projectId, *parentId, *title, at->value_or("")}};
}

Result<TreeOp> changeFromJson(const json& j, std::string_view kind) {
  if (kind == "createDocument" || kind == "createFolder") {
    return createFromJson(j, kind == "createFolder");
  }
  if (kind == "rename") {
    Result<std::string> id = requireString(j, "documentId");
    Result<std::string> title = requireString(j, "title");
    if (!id.ok() || !title.ok()) {
      return id.ok() ? title.error() : id.error();
    }
    return TreeOp{Rename{*id, *title}};
  }
  if (kind == "trash") {
    Result<std::string> id = requireString(j, "documentId");
    if (!id.ok()) {
      return id.error();
    }
    return TreeOp{Trash{*id}};
  }
  Result<std::vector<std::string>> ids = stringList(j, "documentIds");
  if (!ids.ok()) {
    return ids.error();
  }
  if (kind == "moveToParent") {
    Result<std::optional<std::string>> parentId = optionalString(j, "parentId");
    if (!parentId.ok()) {
      return parentId.error();
    }
    return TreeOp{MoveToParent{*ids, *parentId}};
  }
  if (kind == "reorder") {
    Result<std::string> target = requireString(j, "targetDocumentId");
    if (!target.ok()) {
      return target.error();
    }
    return TreeOp{Reorder{*ids, *target}};
  }
  return Error::invalid("unknown tree change `" + std::string(kind) + "`");
}

bool swapId(std::string& id, std::string_view from, const std::string& to) {
  if (id != from) {
    return false;
  }
  id = to;
  return true;
}

bool swapId(std::optional<std::string>& id, std::string_view from, const std::string& to) {
  return id && swapId(*id, from, to);
}

bool swapIds(std::vector<std::string>& ids, std::string_view from, const std::string& to) {
  bool changed = false;
  for (std::string& id : ids) {
    changed = swapId(id, from, to) || changed;
  }
  return changed;
}

} // namespace

std::string_view TreeOp::kind() const {
  struct Name {
    std::string_view operator()(const CreateNode& c) const {
      return c.folder ? "createFolder" : "createDocument";
    }
    std::string_view operator()(const Rename&) const { return "rename"; }
    std::string_view operator()(const Trash&) const { return "trash"; }
    std::string_view operator()(const MoveToParent&) const { return "moveToParent"; }
    std::string_view operator()(const Reorder&) const { return "reorder"; }
  };
  return std::visit(Name{}, change);
}

json toJson(const TreeOp& op) {
  struct Fields {
    json operator()(const CreateNode& c) const {
      json j = {{"localId", c.localId},
                {"projectId", c.projectId},
                {"parentId", nullable(c.parentId)},
                {"at", c.at}};
      if (c.title) {
        j["title"] = *c.title;
      }
      return j;
    }
    json operator()(const Rename& r) const {
      return {{"documentId", r.documentId}, {"title", r.title}};
    }
    json operator()(const Trash& t) const { return {{"documentId", t.documentId}}; }
    json operator()(const MoveToParent& m) const {
      return {{"documentIds", m.documentIds}, {"parentId", nullable(m.parentId)}};
    }
    json operator()(const Reorder& r) const {
      return {{"documentIds", r.documentIds}, {"targetDocumentId", r.targetDocumentId}};
    }
  };
  json j = std::visit(Fields{}, op.change);
  j["kind"] = op.kind();
  if (op.attempts > 0) {
    j["attempts"] = op.attempts;
  }
  return j;
}

Result<TreeOp> treeOpFromJson(const json& j) {
  Result<std::string> kind = requireString(j, "kind");
  if (!kind.ok()) {
    return std::move(kind).error();
  }
  Result<TreeOp> op = changeFromJson(j, *kind);
  if (!op.ok()) {
    return op;
  }
  Result<std::optional<std::int64_t>> attempts = optionalInt(j, "attempts");
  if (!attempts.ok()) {
    return std::move(attempts).error();
  }
  op->attempts = static_cast<int>(std::clamp<std::int64_t>(attempts->value_or(0), 0, 1000));
  return op;
}

bool isTemporaryId(std::string_view id) {
  return id.starts_with(kTemporaryPrefix);
}

std::string newTemporaryId() {
  std::array<unsigned char, 16> b{};
  randombytes_buf(b.data(), b.size());
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40); // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80); // RFC 4122 variant
  std::string out(kTemporaryPrefix);
  char hex[3];
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      out += '-';
    }
    std::snprintf(hex, sizeof hex, "%02x", b[i]);
    out += hex;
  }
  return out;
}

bool rewriteIds(TreeOp& op, std::string_view from, const std::string& to) {
  struct Rewrite {
    std::string_view from;
    const std::string& to;
    bool operator()(CreateNode& c) const { return swapId(c.parentId, from, to); }
    bool operator()(Rename& r) const { return swapId(r.documentId, from, to); }
    bool operator()(Trash& t) const { return swapId(t.documentId, from, to); }
    bool operator()(MoveToParent& m) const {
      const bool ids = swapIds(m.documentIds, from, to);
      return swapId(m.parentId, from, to) || ids;
    }
    bool operator()(Reorder& r) const {
      const bool ids = swapIds(r.documentIds, from, to);
      return swapId(r.targetDocumentId, from, to) || ids;
    }
  };
  return std::visit(Rewrite{from, to}, op.change);
}

std::vector<std::size_t> rewriteLaterOps(std::vector<KeyedOp>& ops, std::size_t begin,
                                         std::string_view from, const std::string& to) {
  std::vector<std::size_t> changed;
  for (std::size_t i = begin; i < ops.size(); ++i) {
    if (rewriteIds(ops[i].op, from, to)) {
      changed.push_back(i);
    }
  }
  return changed;
}

} // namespace wrendle::client::offline
