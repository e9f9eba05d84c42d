// The picture dimension filter: JPEG and GIF files measured from their headers.
#pragma once

#include <cstdint>
#include <string>

#include "engine/CopySettings.h"
#include "platform/FileSystem.h"

namespace kestrow::engine {

// Pixel dimensions; 0 means the dimension was not learned.
struct PictureSize {
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
};

// Each stores a dimension the moment it has read it; a failure keeps what was stored before it.
PictureSize ReadJpegSize(const platform::FileSystem& files, const std::string& path);
PictureSize ReadGifSize(const platform::FileSystem& files, const std::string& path);

// True when PicSize is off, the name is no JPEG or GIF, no dimension was learned, or both
// dimensions lie inside the limits.
bool IsWithinPictureLimits(const CopySettings& settings, const platform::FileSystem& files,
                           const std::string& name);

}  // namespace kestrow::engine
