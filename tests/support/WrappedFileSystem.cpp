// The recording wrapper around the system file system.
#include "tests/support/WrappedFileSystem.h"

#include <algorithm>
#include <utility>

#include "platform/Paths.h"

namespace kestrow::test {

// The methods below forward to this system file system, recording the call and applying the test's
// settings where noted.
WrappedFileSystem::WrappedFileSystem() : real_(platform::MakeSystemFileSystem()) {}

std::vector<platform::ListedFile> WrappedFileSystem::ListNormalFiles(
    const std::string& folder) const {
  // Recorded before forwarding, so a call that throws is still counted.
  Record("ListNormalFiles", folder);
  return real_->ListNormalFiles(folder);
}

// Keeps a reference to its owner and must not outlive it; it records under the joined path, so
// CallCount with a full path counts calls made through a folder and through the whole-path methods
// alike.
class WrappedFileSystem::WrappedFolder final : public platform::OpenedFolder {
 public:
  WrappedFolder(const WrappedFileSystem& owner, std::string folder)
      : owner_(owner), folder_(std::move(folder)), real_(owner.real_->OpenFolder(folder_)) {}

  std::vector<platform::ListedFile> ListNormalFiles() const override {
    owner_.Record("ListNormalFiles", folder_);
    return real_->ListNormalFiles();
  }

  std::optional<platform::ExclusiveMeasure> ExclusiveFileSize(
      const std::string& name) const override {
    owner_.Record("ExclusiveFileSize", platform::JoinPath(folder_, name));
    // Passes through the same unreadable and withoutLeases filter as the whole-path
    // ExclusiveFileSize.
    return owner_.AsAllowed(platform::JoinPath(folder_, name), real_->ExclusiveFileSize(name));
  }

  std::optional<platform::ListedFile> ListedFileNamed(const std::string& name) const override {
    owner_.Record("ListedFileNamed", platform::JoinPath(folder_, name));
    return real_->ListedFileNamed(name);
  }

 private:
  const WrappedFileSystem& owner_;
  std::string folder_;
  std::unique_ptr<platform::OpenedFolder> real_;
};

std::unique_ptr<platform::OpenedFolder> WrappedFileSystem::OpenFolder(
    const std::string& folder) const {
  return std::make_unique<WrappedFolder>(*this, folder);
}

std::vector<std::string> WrappedFileSystem::ListSubfolders(const std::string& folder) const {
  Record("ListSubfolders", folder);
  return real_->ListSubfolders(folder);
}

bool WrappedFileSystem::FolderExists(const std::string& path) const {
  Record("FolderExists", path);
  return real_->FolderExists(path);
}

std::optional<platform::FolderIdentity> WrappedFileSystem::FolderIdentityOf(
    const std::string& path) const {
  Record("FolderIdentityOf", path);
  return real_->FolderIdentityOf(path);
}

std::optional<platform::ExclusiveMeasure> WrappedFileSystem::ExclusiveFileSize(
    const std::string& path) const {
  Record("ExclusiveFileSize", path);
  return AsAllowed(path, real_->ExclusiveFileSize(path));
}

std::int64_t WrappedFileSystem::ExclusiveSizeTotal(const std::string& folder) const {
  Record("ExclusiveSizeTotal", folder);
  return real_->ExclusiveSizeTotal(folder);
}

platform::CopyResult WrappedFileSystem::CopyReplacing(const std::string& from,
                                                      const std::string& to) const {
  // Only the source is recorded, so CallCount with a path must name from, not to.
  Record("CopyReplacing", from);
  return Copy([&] { return real_->CopyReplacing(from, to); });
}

platform::CopyResult WrappedFileSystem::WriteReplacing(const std::string& from,
                                                       const std::string& to,
                                                       const std::string& origin,
                                                       const platform::FillFromSource& fill) const {
  Record("WriteReplacing", from);
  return Copy([&] { return real_->WriteReplacing(from, to, origin, fill); });
}

platform::CopyResult WrappedFileSystem::WriteNewReplacing(const std::string& to,
                                                          const std::string& origin,
                                                          std::int64_t lastWriteNs,
                                                          const platform::FillTarget& fill) const {
  // Here the target is recorded, there being no source path.
  Record("WriteNewReplacing", to);
  return Copy([&] { return real_->WriteNewReplacing(to, origin, lastWriteNs, fill); });
}

bool WrappedFileSystem::KeepsOrigins(const std::string& folder) const {
  Record("KeepsOrigins", folder);
  // With withoutOrigins set the real file system is not asked, but the call is still recorded.
  return !withoutOrigins && real_->KeepsOrigins(folder);
}

platform::FileOrigin WrappedFileSystem::OriginOf(const std::string& path) const {
  Record("OriginOf", path);
  return real_->OriginOf(path);
}

// Queues copies until Finish or destruction; each runs through the owner's own methods, so
// recording, copyOutcome and afterCopy apply when it runs, not when it was queued.
class WrappedFileSystem::WaitingBatch final : public platform::CopyBatch {
 public:
  explicit WaitingBatch(const WrappedFileSystem& owner) : owner_(owner) {}
  ~WaitingBatch() override { Finish(); }

  void CopyReplacing(const std::string& from, const std::string& to, Done done) override {
    // Arguments, including done and fill, are captured by copy; this is captured only to reach
    // owner_.
    held_.push_back([=, this] { done(owner_.CopyReplacing(from, to)); });
  }
  void WriteReplacing(const std::string& from, const std::string& to, const std::string& origin,
                      const platform::FillFromSource& fill, Done done) override {
    held_.push_back([=, this] { done(owner_.WriteReplacing(from, to, origin, fill)); });
  }
  void WriteNewReplacing(const std::string& to, const std::string& origin,
                         std::int64_t lastWriteNs, const platform::FillTarget& fill,
                         Done done) override {
    held_.push_back([=, this] { done(owner_.WriteNewReplacing(to, origin, lastWriteNs, fill)); });
  }
  void Finish() override {
    // held_ is emptied before the loop, so copies queued by a done callback wait for the next
    // Finish, and the destructor's Finish does not rerun copies already run.
    for (const std::function<void()>& copy : std::exchange(held_, {})) copy();
  }

 private:
  const WrappedFileSystem& owner_;
  std::vector<std::function<void()>> held_;
};

std::unique_ptr<platform::CopyBatch> WrappedFileSystem::StartCopies() const {
  // batchesWait is read when a batch starts; batches already started keep their kind.
  if (batchesWait) return std::make_unique<WaitingBatch>(*this);
  return FileSystem::StartCopies();
}

std::optional<std::int64_t> WrappedFileSystem::FreeSpace(const std::string& folder) const {
  // Not recorded; an engaged freeSpace, zero included, replaces the real answer.
  return freeSpace ? freeSpace : real_->FreeSpace(folder);
}

void WrappedFileSystem::ClearStaleTemporaries(const std::string& folder) const {
  // ClearStaleTemporaries and StampTimeOf pass straight through unrecorded, so CallCount never
  // counts them.
  real_->ClearStaleTemporaries(folder);
}

platform::LocalDateTime WrappedFileSystem::StampTimeOf(std::int64_t lastWriteNs) const {
  return real_->StampTimeOf(lastWriteNs);
}

std::unique_ptr<platform::SharedReadFile> WrappedFileSystem::OpenSharedRead(
    const std::string& path) const {
  Record("OpenSharedRead", path);
  return real_->OpenSharedRead(path);
}

bool WrappedFileSystem::MayRead(const std::string& path) const {
  Record("MayRead", path);
  // A path in unreadable is refused without asking the real file system; the call is recorded
  // either way.
  return !unreadable.contains(path) && real_->MayRead(path);
}

int WrappedFileSystem::CallCount(const std::string& operation) const {
  // The trailing space stops one operation from matching another that begins with its name: "Copy"
  // would not count "CopyReplacing /a".
  const std::string prefix = operation + " ";
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
    return call.compare(0, prefix.size(), prefix) == 0;
  }));
}

int WrappedFileSystem::CallCount(const std::string& operation, const std::string& path) const {
  // Exact match on operation and path as recorded, folder calls under the joined path.
  return static_cast<int>(std::count(calls.begin(), calls.end(), operation + " " + path));
}

std::optional<platform::ExclusiveMeasure> WrappedFileSystem::AsAllowed(
    const std::string& path, std::optional<platform::ExclusiveMeasure> measure) const {
  // An unreadable path measures as nothing; withoutLeases keeps the size but clears Vouched.
  if (unreadable.contains(path)) return std::nullopt;
  if (measure && withoutLeases) measure->Vouched = false;
  return measure;
}

platform::CopyResult WrappedFileSystem::Copy(
    const std::function<platform::CopyResult()>& perform) const {
  // ReportSuccess returns this default-constructed result; none of the Report outcomes touch the
  // files.
  platform::CopyResult result;
  switch (copyOutcome) {
    case CopyOutcome::Perform:
      result = perform();
      break;
    case CopyOutcome::ReportSuccess:
      break;
    case CopyOutcome::ReportFailure:
      result.Failure = platform::CopyFailure::Other;
      break;
    case CopyOutcome::ReportNoSpace:
      result.Failure = platform::CopyFailure::NoSpace;
      break;
    case CopyOutcome::ReportNoPermission:
      result.Failure = platform::CopyFailure::NoPermission;
      break;
  }
  // Runs after every outcome, performed or not, before the caller sees the result, so a test can
  // change files at that moment.
  if (afterCopy) afterCopy();
  return result;
}

void WrappedFileSystem::Record(const std::string& operation, const std::string& path) const {
  calls.push_back(operation + " " + path);
  // sharedLog receives the same entry, so the calls of several wrappers can be read in one order.
  if (sharedLog != nullptr) sharedLog->push_back(operation + " " + path);
}

}  // namespace kestrow::test
