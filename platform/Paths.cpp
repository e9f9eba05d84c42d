// Paths as plain text. Every system the program runs on takes "/" between a folder and a name.
#include "platform/Paths.h"

namespace kestrow::platform {

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

std::string ExtensionOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace kestrow::platform
