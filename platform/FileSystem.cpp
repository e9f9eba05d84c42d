// What every file system shares: a folder reached through the paths of its files, for a file system
// that cannot hold a folder open.
#include "platform/FileSystem.h"

#include <utility>

#include "platform/Paths.h"

namespace kestrow::platform {
namespace {

class FolderByPath final : public OpenedFolder {
 public:
  FolderByPath(const FileSystem& files, std::string folder)
      : files_(files), folder_(std::move(folder)) {}

  std::vector<ListedFile> ListNormalFiles() const override {
    return files_.ListNormalFiles(folder_);
  }

  std::optional<ExclusiveMeasure> ExclusiveFileSize(const std::string& name) const override {
    return files_.ExclusiveFileSize(JoinPath(folder_, name));
  }

 private:
  const FileSystem& files_;
  std::string folder_;
};

}  // namespace

std::unique_ptr<OpenedFolder> FileSystem::OpenFolder(const std::string& folder) const {
  return std::make_unique<FolderByPath>(*this, folder);
}

}  // namespace kestrow::platform
