// The application's configuration, fixed when it is built.
#pragma once

#include <string_view>

namespace wrendle::shell::config {

inline constexpr std::string_view kProductName = "Wrendle";
inline constexpr std::string_view kVersion = "0.1.1";
inline constexpr std::string_view kIdentifier = "com.varnholme.wrendle.desktop";
inline constexpr std::string_view kDevelopmentUrl = "http://localhost:5273/";
inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Wrendle";
inline constexpr int kInitialWidth = 1280;
inline constexpr int kInitialHeight = 840;
inline constexpr int kMinWidth = 900;
inline constexpr int kMinHeight = 600;

// Service and identity origins per environment; settings of the build (see shell/CMakeLists.txt).
struct Origins {
  std::string_view serviceProduction;
  std::string_view serviceStaging;
  std::string_view identityProduction;
  std::string_view identityStaging;
  // The identity provider's registration of this client; empty when there is none.
  std::string_view clientIdProduction;
  std::string_view clientIdStaging;
  std::string_view publishableKeyProduction;
  std::string_view publishableKeyStaging;
};
Origins origins();

} // namespace wrendle::shell::config
