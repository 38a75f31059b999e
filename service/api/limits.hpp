// Sizes and word lists the request structs check fields against.
#pragma once

#include <cstddef>
#include <initializer_list>

namespace wrendle::service::api {

constexpr size_t kMaxNameBytes = 500;   // project names
constexpr size_t kMaxTitleBytes = 1000; // document and folder titles
constexpr size_t kMaxBriefBytes = 200'000;
constexpr size_t kMaxSummaryBytes = 4000; // version notes
constexpr size_t kMaxNoteBytes = 100'000; // annotation bodies and quotes
constexpr size_t kMaxClientNameBytes = 100;
constexpr size_t kMaxContentTextBytes = 16u << 20;

inline constexpr std::initializer_list<const char*> kKinds = {"fiction", "nonfiction", "script",
                                                              "comic",   "game",       "other"};
inline constexpr std::initializer_list<const char*> kLanguages = {"auto", "it", "en", "fr",
                                                                  "es",   "de", "pt"};
inline constexpr std::initializer_list<const char*> kStatuses = {"draft", "canon", "material"};
inline constexpr std::initializer_list<const char*> kAnnotationStates = {"open", "resolved",
                                                                         "ignored"};

} // namespace wrendle::service::api
