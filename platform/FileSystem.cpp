// What every file system shares: a folder reached through the paths of its files, for a file system
// that cannot hold a folder open, and copies made one at a time, for one that cannot batch them.
#include "platform/FileSystem.h"

#include <limits>
#include <utility>

#include "platform/Paths.h"

namespace kestrow::platform {
namespace {

// Holds no folder open: each call forwards to the file system with the folder's path, so a folder
// replaced between calls is reached again under that path.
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

// Makes each copy at once through the matching FileSystem call and tells `done` before returning,
// so Finish has nothing left to name.
class CopiesOneByOne final : public CopyBatch {
 public:
  explicit CopiesOneByOne(const FileSystem& files) : files_(files) {}

  void CopyReplacing(const std::string& from, const std::string& to, Done done) override {
    done(files_.CopyReplacing(from, to));
  }
  void WriteReplacing(const std::string& from, const std::string& to, const std::string& origin,
                      const FillFromSource& fill, Done done) override {
    done(files_.WriteReplacing(from, to, origin, fill));
  }
  void WriteNewReplacing(const std::string& to, const std::string& origin,
                         std::int64_t lastWriteNs, const FillTarget& fill, Done done) override {
    done(files_.WriteNewReplacing(to, origin, lastWriteNs, fill));
  }
  void Finish() override {}

 private:
  const FileSystem& files_;
};

}  // namespace

std::unique_ptr<CopyBatch> FileSystem::StartCopies() const {
  return std::make_unique<CopiesOneByOne>(*this);
}

// When the product or the sum overflows, the bound follows the sign: with a positive unitNs, count
// 10^11 at 10^9 ns gives the maximum, and count -10^11 gives the minimum.
std::int64_t SaturatedNanoseconds(std::int64_t count, std::int64_t unitNs, std::int64_t extraNs) {
  std::int64_t product = 0;
  std::int64_t sum = 0;
  const bool negative = count < 0 || (count == 0 && extraNs < 0);
  if (__builtin_mul_overflow(count, unitNs, &product) ||
      __builtin_add_overflow(product, extraNs, &sum))
    return negative ? std::numeric_limits<std::int64_t>::min()
                    : std::numeric_limits<std::int64_t>::max();
  return sum;
}

// Lists the whole folder and moves out the first file of that name; an empty listing or no match
// gives nothing.
std::optional<ListedFile> OpenedFolder::ListedFileNamed(const std::string& name) const {
  for (ListedFile& file : ListNormalFiles())
    if (file.Name == name) return std::move(file);
  return std::nullopt;
}

// The returned folder keeps a reference to this file system, which must outlive it.
std::unique_ptr<OpenedFolder> FileSystem::OpenFolder(const std::string& folder) const {
  return std::make_unique<FolderByPath>(*this, folder);
}

}  // namespace kestrow::platform
