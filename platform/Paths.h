// Paths and names as plain text: how a folder and a name make one path, where a path's folders are
// separated, and what a name's extension is.
#pragma once

#include <cstddef>
#include <string>

namespace kestrow::platform {

// How the system spells a path. On Windows "\" separates folders as "/" does, and a path may begin
// with a drive ("C:\") or a server's share ("\\server\share\"); elsewhere only "/" separates and
// "\" is a character of a name like any other.
enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// Whether `c` separates two names of a path.
bool IsSeparator(char c, PathStyle style = kNativePathStyle);

// How many leading characters of `path` are its root: "/" on POSIX; on Windows a drive with or
// without its separator ("C:\", "C:"), a share with its separator ("\\server\share\") or a lone
// separator. 0 for a path that starts with a name.
std::size_t RootLength(const std::string& path, PathStyle style = kNativePathStyle);

// folder + separator + name, joined as plain text: no separator is added after one the folder
// already ends with, and an empty folder is the root ("/" on POSIX, the current drive's "\" on
// Windows). The folder itself is not tested.
std::string JoinPath(const std::string& folder, const std::string& name,
                     PathStyle style = kNativePathStyle);

// The last name of a path, separators at its end ignored; empty when the path is only a root.
std::string LastNameOf(const std::string& path, PathStyle style = kNativePathStyle);

// How many bytes of UTF-8 a name in `folder` may take so that the folder's path and the name
// stay within what the system's calls take: on Windows the file calls, which take paths in their
// long form ("\\?\C:\..."), reach no path longer than 32767 UTF-16 units with that form's prefix
// and the terminating null, of which a byte of UTF-8 makes one at most. 0 when the folder leaves no
// room. Elsewhere no path length that a copy folder comes near: SIZE_MAX.
std::size_t NameRoomIn(const std::string& folder, PathStyle style = kNativePathStyle);

// The name's extension: from its last "." to its end, the "." included; empty without ".".
std::string ExtensionOf(const std::string& name);

}  // namespace kestrow::platform
