#include "content/tree_json.hpp"

#include "base/json.hpp"

#include <simdjson.h>

namespace wrendle::content {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

enum class Allowed { Blocks, Inline, CodeText, ListItems, Nothing };

Allowed allowedContent(NodeType type) {
  switch (type) {
  case NodeType::Doc:
  case NodeType::Blockquote:
  case NodeType::ListItem:
    return Allowed::Blocks;
  case NodeType::Paragraph:
  case NodeType::Heading:
    return Allowed::Inline;
  case NodeType::CodeBlock:
    return Allowed::CodeText;
  case NodeType::BulletList:
  case NodeType::OrderedList:
    return Allowed::ListItems;
  default:
    return Allowed::Nothing;
  }
}

bool fits(Allowed allowed, NodeType child) {
  switch (allowed) {
  case Allowed::Blocks:
    return child != NodeType::Doc && child != NodeType::ListItem && !isInline(child);
  case Allowed::Inline:
    return isInline(child);
  case Allowed::CodeText:
    return child == NodeType::Text;
  case Allowed::ListItems:
    return child == NodeType::ListItem;
  case Allowed::Nothing:
    return false;
  }
  return false;
}

std::string stringOr(element attrs, const char* key, std::string fallback) {
  std::string_view s;
  if (attrs[key].get_string().get(s) == simdjson::SUCCESS) {
    return std::string(s);
  }
  return fallback;
}

// An integer value of a JSON number, when it has one.
std::optional<long long> integerOf(element value) {
  int64_t i;
  if (value.get_int64().get(i) == simdjson::SUCCESS) {
    return i;
  }
  double d;
  if (value.get_double().get(d) == simdjson::SUCCESS &&
      d == static_cast<double>(static_cast<long long>(d))) {
    return static_cast<long long>(d);
  }
  return std::nullopt;
}

void readAttrs(Node& node, element json) {
  element attrs;
  if (json["attrs"].get(attrs) != simdjson::SUCCESS || !attrs.is_object()) {
    return;
  }
  switch (node.type) {
  case NodeType::Heading: {
    element level;
    if (attrs["level"].get(level) == simdjson::SUCCESS) {
      auto n = integerOf(level);
      node.level = n && *n >= 1 && *n <= 6 ? static_cast<int>(*n) : 3;
    }
    [[fallthrough]];
  }
  case NodeType::Paragraph: {
    std::string_view align;
    if (attrs["textAlign"].get_string().get(align) == simdjson::SUCCESS) {
      node.textAlign = textAlignFromName(align).value_or(TextAlign::None);
    }
    break;
  }
  case NodeType::OrderedList: {
    element start;
    if (attrs["start"].get(start) == simdjson::SUCCESS) {
      node.start = integerOf(start).value_or(1);
    }
    break;
  }
  case NodeType::CodeBlock: {
    std::string_view lang;
    if (attrs["language"].get_string().get(lang) == simdjson::SUCCESS) {
      node.language = std::string(lang);
    }
    break;
  }
  case NodeType::PageBreak: {
    std::string_view kind;
    if (attrs["kind"].get_string().get(kind) == simdjson::SUCCESS && kind == "section") {
      node.kind = BreakKind::Section;
    }
    break;
  }
  case NodeType::FootnoteReference:
    node.id = stringOr(attrs, "id", "");
    node.body = stringOr(attrs, "body", "");
    node.label = stringOr(attrs, "label", "");
    break;
  default:
    break;
  }
}

Result<Node> readNode(element json, int depth, bool inCode) {
  if (depth > kMaxDepth) {
    return Error::invalid("content is nested too deeply");
  }
  std::string_view typeName;
  if (json["type"].get_string().get(typeName) != simdjson::SUCCESS) {
    return Error::invalid("node without a type");
  }
  auto type = nodeTypeFromName(typeName);
  if (!type) {
    return Error::invalid("unknown node type: " + std::string(typeName));
  }
  Node node;
  node.type = *type;
  readAttrs(node, json);

  if (node.type == NodeType::Text) {
    std::string_view text;
    if (json["text"].get_string().get(text) != simdjson::SUCCESS || text.empty()) {
      return Error::invalid("text node without text");
    }
    node.text = std::string(text);
    simdjson::dom::array marks;
    if (json["marks"].get_array().get(marks) == simdjson::SUCCESS && !inCode) {
      for (element m : marks) {
        std::string_view markName;
        if (m["type"].get_string().get(markName) != simdjson::SUCCESS) {
          return Error::invalid("mark without a type");
        }
        auto markType = markTypeFromName(markName);
        if (!markType) {
          return Error::invalid("unknown mark type: " + std::string(markName));
        }
        Mark mark{*markType, {}};
        if (mark.type == MarkType::Link) {
          element attrs;
          if (m["attrs"].get(attrs) == simdjson::SUCCESS && attrs.is_object()) {
            mark.href = stringOr(attrs, "href", "");
          }
        }
        node.marks.push_back(std::move(mark));
      }
      normaliseMarks(node.marks);
    }
    return node;
  }

  simdjson::dom::array content;
  Allowed allowed = allowedContent(node.type);
  if (json["content"].get_array().get(content) == simdjson::SUCCESS) {
    node.content.reserve(content.size());
    for (element child : content) {
      auto c = readNode(child, depth + 1, node.type == NodeType::CodeBlock);
      if (!c) {
        return std::move(c).error();
      }
      if (!fits(allowed, c->type)) {
        return Error::invalid(std::string(nodeTypeName(c->type)) + " is not allowed in " +
                              nodeTypeName(node.type));
      }
      node.content.push_back(std::move(*c));
    }
  }
  if (node.content.empty() && (allowed == Allowed::Blocks || allowed == Allowed::ListItems)) {
    Node filler = blockNode(NodeType::Paragraph);
    node.content.push_back(allowed == Allowed::Blocks
                               ? std::move(filler)
                               : blockNode(NodeType::ListItem, {std::move(filler)}));
  }
  return node;
}

void writeNode(std::string& out, const Node& node);

void writeContent(std::string& out, const std::vector<Node>& content) {
  out += ",\"content\":[";
  bool first = true;
  for (const auto& c : content) {
    if (!first) {
      out += ',';
    }
    first = false;
    writeNode(out, c);
  }
  out += ']';
}

void writeAlign(std::string& out, TextAlign align) {
  out += "\"textAlign\":";
  if (const char* name = textAlignName(align)) {
    out += '"';
    out += name;
    out += '"';
  } else {
    out += "null";
  }
}

void writeNode(std::string& out, const Node& node) {
  out += "{\"type\":\"";
  out += nodeTypeName(node.type);
  out += '"';
  switch (node.type) {
  case NodeType::Paragraph:
    out += ",\"attrs\":{";
    writeAlign(out, node.textAlign);
    out += '}';
    break;
  case NodeType::Heading:
    out += ",\"attrs\":{\"level\":";
    out += std::to_string(node.level);
    out += ',';
    writeAlign(out, node.textAlign);
    out += '}';
    break;
  case NodeType::OrderedList:
    out += ",\"attrs\":{\"start\":";
    out += std::to_string(node.start);
    out += '}';
    break;
  case NodeType::CodeBlock:
    out += ",\"attrs\":{\"language\":";
    if (node.language) {
      appendJsonString(out, *node.language);
    } else {
      out += "null";
    }
    out += '}';
    break;
  case NodeType::PageBreak:
    out += node.kind == BreakKind::Section ? ",\"attrs\":{\"kind\":\"section\"}"
                                           : ",\"attrs\":{\"kind\":\"page\"}";
    break;
  case NodeType::FootnoteReference:
    out += ",\"attrs\":{\"id\":";
    appendJsonString(out, node.id);
    out += ",\"body\":";
    appendJsonString(out, node.body);
    out += ",\"label\":";
    appendJsonString(out, node.label);
    out += '}';
    break;
  default:
    break;
  }
  if (!node.content.empty()) {
    writeContent(out, node.content);
  }
  if (node.type == NodeType::Text) {
    if (!node.marks.empty()) {
      out += ",\"marks\":[";
      bool first = true;
      for (const auto& m : node.marks) {
        if (!first) {
          out += ',';
        }
        first = false;
        out += "{\"type\":\"";
        out += markTypeName(m.type);
        out += '"';
        if (m.type == MarkType::Link) {
          out += ",\"attrs\":{\"href\":";
          appendJsonString(out, m.href);
          out += '}';
        }
        out += '}';
      }
      out += ']';
    }
    out += ",\"text\":";
    appendJsonString(out, node.text);
  }
  out += '}';
}

size_t estimateSize(const Node& node) {
  size_t n = 40 + node.text.size() + node.body.size();
  for (const auto& c : node.content) {
    n += estimateSize(c);
  }
  return n;
}

} // namespace

Result<Document> documentFromJson(std::string_view json) {
  // One parser per thread keeps its buffers: a fresh one would map and fault in new pages on
  // every large document.
  thread_local simdjson::dom::parser parser;
  element root;
  if (auto err = parser.parse(json.data(), json.size()).get(root)) {
    return Error::invalid(std::string("content is not JSON: ") + simdjson::error_message(err));
  }
  if (!root.is_object()) {
    return Error::invalid("content is not a JSON object");
  }
  auto doc = readNode(root, 1, false);
  if (!doc) {
    return doc;
  }
  if (doc->type != NodeType::Doc) {
    return Error::invalid("content root is not a doc");
  }
  return doc;
}

Document readContentJson(std::optional<std::string_view> json) {
  if (!json) {
    return emptyDocument();
  }
  auto doc = documentFromJson(*json);
  return doc ? std::move(*doc) : emptyDocument();
}

std::string documentToJson(const Document& doc) {
  std::string out;
  out.reserve(estimateSize(doc));
  writeNode(out, doc);
  return out;
}

} // namespace wrendle::content
