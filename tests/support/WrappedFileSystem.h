// A FileSystem that hands every call on to a real one while recording it, so tests can see which
// files the engine opened, and can make copies fail or succeed without moving any bytes.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace kestrow::test {

class WrappedFileSystem : public platform::FileSystem {
 public:
  // What every kind of copy does: the real copy, or no copy at all and the answer given.
  enum class CopyOutcome { Perform, ReportSuccess, ReportFailure, ReportNoSpace, ReportNoPermission };

  // Wraps the system file system.
  WrappedFileSystem();

  std::vector<platform::ListedFile> ListNormalFiles(const std::string& folder) const override;
  // The real opened folder, its calls recorded as the path-based ones would be.
  std::unique_ptr<platform::OpenedFolder> OpenFolder(const std::string& folder) const override;
  std::vector<std::string> ListSubfolders(const std::string& folder) const override;
  bool FolderExists(const std::string& path) const override;
  std::optional<platform::FolderIdentity> FolderIdentityOf(const std::string& path) const override;
  std::optional<platform::ExclusiveMeasure> ExclusiveFileSize(
      const std::string& path) const override;
  std::int64_t ExclusiveSizeTotal(const std::string& folder) const override;
  platform::CopyResult CopyReplacing(const std::string& from,
                                     const std::string& to) const override;
  platform::CopyResult WriteReplacing(const std::string& from, const std::string& to,
                                      const std::string& origin,
                                      const platform::FillFromSource& fill) const override;
  platform::CopyResult WriteNewReplacing(const std::string& to, const std::string& origin,
                                         std::int64_t lastWriteNs,
                                         const platform::FillTarget& fill) const override;
  // False, whatever the real file system says, with withoutOrigins.
  bool KeepsOrigins(const std::string& folder) const override;
  platform::FileOrigin OriginOf(const std::string& path) const override;
  // What freeSpace says, where it is set; else the real file system's answer. Not recorded.
  std::optional<std::int64_t> FreeSpace(const std::string& folder) const override;
  // Not recorded either.
  void ClearStaleTemporaries(const std::string& folder) const override;
  // Copies made through the calls above, as they are recorded: each at once, or, with batchesWait,
  // all at the batch's Finish.
  std::unique_ptr<platform::CopyBatch> StartCopies() const override;
  platform::LocalDateTime StampTimeOf(std::int64_t lastWriteNs) const override;
  std::unique_ptr<platform::SharedReadFile> OpenSharedRead(const std::string& path) const override;
  bool MayRead(const std::string& path) const override;

  // How many recorded calls were made to `operation` ("ExclusiveFileSize" and so on), on any path
  // or on the one given.
  int CallCount(const std::string& operation) const;
  int CallCount(const std::string& operation, const std::string& path) const;

  // Every call as "Operation path" (a copy records its source, a write of made contents its
  // destination), in the order made.
  mutable std::vector<std::string> calls;
  // Where each call is also written, so that a test can interleave it with the observer's calls.
  std::vector<std::string>* sharedLog = nullptr;
  CopyOutcome copyOutcome = CopyOutcome::Perform;  // for every kind of copy
  // Copies handed to a batch wait for its Finish, as the system's batches may hold them.
  bool batchesWait = false;
  // The free space every folder reports, unless nothing; a fake disk that fills or empties.
  std::optional<std::int64_t> freeSpace;
  // Exclusive opens come back unvouched, as on a file system without leases.
  bool withoutLeases = false;
  // Files (by path as the calls spell it) that no exclusive open opens and MayRead refuses, as
  // files this user may not read, whoever runs the test.
  std::set<std::string> unreadable;
  // Copy folders say they keep no origins, as on a FAT file system.
  bool withoutOrigins = false;
  // Runs after every copy call (CopyReplacing, WriteReplacing or WriteNewReplacing), whatever its
  // outcome.
  std::function<void()> afterCopy;

 private:
  class WrappedFolder;
  class WaitingBatch;
  // Vouched measures come back unvouched when withoutLeases asks it; an unreadable file's, none.
  std::optional<platform::ExclusiveMeasure> AsAllowed(
      const std::string& path, std::optional<platform::ExclusiveMeasure> measure) const;
  void Record(const std::string& operation, const std::string& path) const;
  // The copy `perform` makes, or the answer copyOutcome gives in its place.
  platform::CopyResult Copy(const std::function<platform::CopyResult()>& perform) const;

  std::unique_ptr<platform::FileSystem> real_;
};

}  // namespace kestrow::test
