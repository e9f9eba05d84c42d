// The recording wrapper around the system file system.
#include "tests/support/WrappedFileSystem.h"

#include <algorithm>

namespace kestrow::test {

WrappedFileSystem::WrappedFileSystem() : real_(platform::MakeSystemFileSystem()) {}

std::vector<platform::ListedFile> WrappedFileSystem::ListNormalFiles(
    const std::string& folder) const {
  Record("ListNormalFiles", folder);
  return real_->ListNormalFiles(folder);
}

bool WrappedFileSystem::FolderExists(const std::string& path) const {
  Record("FolderExists", path);
  return real_->FolderExists(path);
}

std::optional<platform::ExclusiveMeasure> WrappedFileSystem::ExclusiveFileSize(
    const std::string& path) const {
  Record("ExclusiveFileSize", path);
  std::optional<platform::ExclusiveMeasure> measure = real_->ExclusiveFileSize(path);
  if (measure && withoutLeases) measure->Vouched = false;
  return measure;
}

std::int64_t WrappedFileSystem::ExclusiveSizeTotal(const std::string& folder) const {
  Record("ExclusiveSizeTotal", folder);
  return real_->ExclusiveSizeTotal(folder);
}

bool WrappedFileSystem::CopyReplacing(const std::string& from, const std::string& to) const {
  Record("CopyReplacing", from);
  bool copied = copyOutcome == CopyOutcome::ReportSuccess;
  if (copyOutcome == CopyOutcome::Perform) copied = real_->CopyReplacing(from, to);
  if (afterCopy) afterCopy();
  return copied;
}

std::unique_ptr<platform::SharedReadFile> WrappedFileSystem::OpenSharedRead(
    const std::string& path) const {
  Record("OpenSharedRead", path);
  return real_->OpenSharedRead(path);
}

int WrappedFileSystem::CallCount(const std::string& operation) const {
  const std::string prefix = operation + " ";
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
    return call.compare(0, prefix.size(), prefix) == 0;
  }));
}

int WrappedFileSystem::CallCount(const std::string& operation, const std::string& path) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), operation + " " + path));
}

void WrappedFileSystem::Record(const std::string& operation, const std::string& path) const {
  calls.push_back(operation + " " + path);
  if (sharedLog != nullptr) sharedLog->push_back(operation + " " + path);
}

}  // namespace kestrow::test
