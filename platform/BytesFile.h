// Bytes in memory read as a file: what a decoded or already read body is handed on as.
#pragma once

#include <string>

#include "platform/FileSystem.h"

namespace kestrow::platform {

class BytesFile final : public SharedReadFile {
 public:
  explicit BytesFile(std::string bytes) : bytes_(std::move(bytes)) {}

  std::optional<std::int64_t> Size() const override;
  std::optional<std::size_t> ReadAt(std::int64_t offset, unsigned char* buffer,
                                    std::size_t count) const override;

 private:
  std::string bytes_;
};

}  // namespace kestrow::platform
