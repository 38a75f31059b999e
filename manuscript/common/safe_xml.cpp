#include "manuscript/common/safe_xml.hpp"

#include <cstring>
#include <vector>

namespace wrendle::manuscript {
namespace {

// Without parse_doctype a DOCTYPE is skipped whole, so its entity declarations are never read;
// parse_escapes then decodes only &lt; &gt; &amp; &apos; &quot; and character references, and
// leaves any other &name; as written. parse_ws_pcdata_single keeps a run holding only blanks
// (<w:t xml:space="preserve"> </w:t>) while dropping indentation between elements.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes |
                                   pugi::parse_wconv_attribute | pugi::parse_eol |
                                   pugi::parse_ws_pcdata_single;

// Whether any element sits deeper than `cap` below the root, found without recursion.
bool deeperThan(pugi::xml_node root, int cap) {
  int depth = 1;
  pugi::xml_node node = root;
  for (;;) {
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      if (++depth > cap) {
        return true;
      }
      continue;
    }
    while (node != root && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node == root) {
      return false;
    }
    node = node.next_sibling();
  }
}

} // namespace

Result<std::unique_ptr<XmlPart>> parseXml(std::string bytes) {
  if (bytes.size() > kMaxXmlBytes) {
    return fail(Error::invalid("The XML part is larger than " + std::to_string(kMaxXmlBytes >> 20) +
                               " MiB."));
  }
  auto part = std::make_unique<XmlPart>();
  part->buffer_ = std::move(bytes);
  const pugi::xml_parse_result parsed = part->doc_.load_buffer_inplace(
      part->buffer_.data(), part->buffer_.size(), kParseOptions, pugi::encoding_auto);
  if (!parsed) {
    return fail(Error::invalid(std::string("The XML is malformed: ") + parsed.description() +
                               " at byte " + std::to_string(parsed.offset) + "."));
  }
  const pugi::xml_node root = part->doc_.document_element();
  if (!root) {
    return fail(Error::invalid("The XML has no root element."));
  }
  if (deeperThan(root, kMaxXmlDepth)) {
    return fail(
        Error::invalid("The XML nests deeper than " + std::to_string(kMaxXmlDepth) + " elements."));
  }
  return part;
}

std::string_view localName(const char* qualifiedName) noexcept {
  std::string_view name(qualifiedName);
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_attribute attributeByLocalName(pugi::xml_node node, std::string_view name) noexcept {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (localName(a.name()) == name) {
      return a;
    }
  }
  return {};
}

pugi::xml_node childByLocalName(pugi::xml_node node, std::string_view name) noexcept {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && localName(c) == name) {
      return c;
    }
  }
  return {};
}

} // namespace wrendle::manuscript
