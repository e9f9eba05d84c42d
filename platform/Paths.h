// Paths and names as plain text: how a folder and a name make one path, and what a name's
// extension is.
#pragma once

#include <string>

namespace kestrow::platform {

// folder + "/" + name, joined as plain text; the folder itself is not tested.
std::string JoinPath(const std::string& folder, const std::string& name);

// The last name of `path`, trailing separators aside: "Cache" for "/a/Cache/".
std::string LastNameOf(const std::string& path);

// The name's extension: from its last "." to its end, the "." included; empty without ".".
std::string ExtensionOf(const std::string& name);

}  // namespace kestrow::platform
