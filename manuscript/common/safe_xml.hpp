// Parsing XML parts that come from outside (DOCX, EPUB) with fixed, safe settings: no DTD
// processing and no entity expansion beyond the five predefined entities and character
// references, no external resources, a size cap before parsing and a depth cap after it.
// Element and attribute names are matched by local name (`localName`), since producers pick
// their own namespace prefixes.
#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace wrendle::manuscript {

// A part larger than this is refused before parsing (the document part of a 500,000-word
// novel is about 60 MiB of markup at most).
inline constexpr size_t kMaxXmlBytes = 96u << 20;
// Deeper element nesting is refused; WordprocessingML nests a dozen levels in practice, and
// every walk over a parsed part may then recurse without fear.
inline constexpr int kMaxXmlDepth = 256;

// A parsed part and the buffer it was parsed in place from.
class XmlPart {
public:
  pugi::xml_node root() const { return doc_.document_element(); }

private:
  friend Result<std::unique_ptr<XmlPart>> parseXml(std::string bytes);
  std::string buffer_;
  pugi::xml_document doc_;
};

// Parses an XML part. Fails with Invalid when it is larger than kMaxXmlBytes, malformed, or
// nested deeper than kMaxXmlDepth.
Result<std::unique_ptr<XmlPart>> parseXml(std::string bytes);

// The name without its namespace prefix ("w:p" -> "p").
std::string_view localName(const char* qualifiedName) noexcept;
inline std::string_view localName(pugi::xml_node node) noexcept {
  return localName(node.name());
}

// The first attribute with this local name, or an empty attribute.
pugi::xml_attribute attributeByLocalName(pugi::xml_node node, std::string_view name) noexcept;
// The first child element with this local name, or an empty node.
pugi::xml_node childByLocalName(pugi::xml_node node, std::string_view name) noexcept;

} // namespace wrendle::manuscript
