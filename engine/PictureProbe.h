// The picture dimension filter: JPEG and GIF files measured from their headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/CopySettings.h"
#include "engine/cache/ContentCoding.h"
#include "engine/cache/KnownEntries.h"
#include "platform/FileSystem.h"

namespace kestrow::engine {

// Pixel dimensions; 0 means the dimension was not learned.
struct PictureSize {
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
};

// Where a picture's bytes lie: a whole file, or the stretch of it that holds a cached body.
struct PictureSource {
  std::string Path;
  std::int64_t Offset = 0;
  std::optional<std::int64_t> Length;  // to the end of the file when absent
};

inline PictureSource WholeFile(const std::string& path) { return {path, 0, std::nullopt}; }

// Each stores a dimension the moment it has read it; a failure keeps what was stored before it.
PictureSize ReadJpegSize(const platform::FileSystem& files, const std::string& path);
PictureSize ReadGifSize(const platform::FileSystem& files, const std::string& path);
PictureSize ReadJpegSize(const platform::FileSystem& files, const PictureSource& source);
PictureSize ReadGifSize(const platform::FileSystem& files, const PictureSource& source);

// True when PicSize is off, the name is no JPEG or GIF, no dimension was learned, or both
// dimensions lie inside the limits.
bool IsWithinPictureLimits(const CopySettings& settings, const platform::FileSystem& files,
                           const std::string& name);
// The same for a file named `name` whose bytes lie at `source`.
bool IsWithinPictureLimits(const CopySettings& settings, const platform::FileSystem& files,
                           const std::string& name, const PictureSource& source);
// The same for a copy named `name` of a body that `body` gives coded with `coding`: the probe
// reads the start of the body decoded, as the copy will hold it, and only when it has a picture
// to measure.
bool IsWithinPictureLimits(const CopySettings& settings, const std::string& name,
                           const BodySource& body, ContentCoding coding);

}  // namespace kestrow::engine
