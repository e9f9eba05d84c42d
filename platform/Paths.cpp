// Paths as plain text. Every system the program runs on takes "/" between a folder and a name.
#include "platform/Paths.h"

namespace kestrow::platform {

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

std::string LastNameOf(const std::string& path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return std::string();
  const std::size_t slash = path.rfind('/', end);
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end + 1 - start);
}

std::string ExtensionOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace kestrow::platform
