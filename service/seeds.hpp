// What new projects start with: the four system folders, the Project Brief, and for the sample
// project a few folders and chapters to explore.
#pragma once

#include "service/store/records.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace wrendle::service {

// The editor tree and plain text for `text`: one paragraph per non-blank line.
struct TextContent {
  std::string contentJson;
  std::string contentText;
};
TextContent contentFromText(std::string_view text);

// The empty document tree.
extern const char* const kEmptyDocumentJson;

NodeSeed briefSeed(std::string_view briefText);

// A new project of `kind` named `name` whose Brief holds `briefText`.
NewProject newProject(const std::string& name, const std::string& kind, std::string_view briefText);

NewProject sampleProject();

} // namespace wrendle::service
