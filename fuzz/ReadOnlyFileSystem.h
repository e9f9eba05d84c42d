// A file system for fuzz targets whose code under test only reads files: every listing is empty,
// no folder exists, nothing can be measured, copied or written. The target serves the reads.
#pragma once

#include "platform/FileSystem.h"

namespace kestrow::fuzz {

// Every answer here is the one an empty, unwritable disk would give, so a target's bytes can reach
// the code under test only through the readers the target supplies itself.
class ReadOnlyFileSystem : public platform::FileSystem {
 public:
  // No folder lists a file or a subfolder, so any survey through this file system finds nothing to
  // read.
  std::vector<platform::ListedFile> ListNormalFiles(const std::string&) const override {
    return {};
  }
  std::vector<std::string> ListSubfolders(const std::string&) const override { return {}; }
  bool FolderExists(const std::string&) const override { return false; }
  std::optional<platform::FolderIdentity> FolderIdentityOf(const std::string&) const override {
    return std::nullopt;
  }
  // No size can be measured: a single file gives nothing, and a folder's total is zero.
  std::optional<platform::ExclusiveMeasure> ExclusiveFileSize(const std::string&) const override {
    return std::nullopt;
  }
  std::int64_t ExclusiveSizeTotal(const std::string&) const override { return 0; }
  // Copying and both kinds of write fail alike with CopyFailure::Other, without touching the
  // destination.
  platform::CopyResult CopyReplacing(const std::string&, const std::string&) const override {
    return {platform::CopyFailure::Other};
  }
  platform::CopyResult WriteReplacing(const std::string&, const std::string&, const std::string&,
                                      const platform::FillFromSource&) const override {
    return {platform::CopyFailure::Other};
  }
  platform::CopyResult WriteNewReplacing(const std::string&, const std::string&, std::int64_t,
                                         const platform::FillTarget&) const override {
    return {platform::CopyFailure::Other};
  }
  bool KeepsOrigins(const std::string&) const override { return false; }
  platform::FileOrigin OriginOf(const std::string&) const override { return {}; }
  std::optional<std::int64_t> FreeSpace(const std::string&) const override {
    return std::nullopt;
  }
  void ClearStaleTemporaries(const std::string&) const override {}
  platform::LocalDateTime StampTimeOf(std::int64_t) const override { return {}; }
  // Reading is the one thing never refused, while every other question here answers nothing, false
  // or failure.
  bool MayRead(const std::string&) const override { return true; }
};

}  // namespace kestrow::fuzz
