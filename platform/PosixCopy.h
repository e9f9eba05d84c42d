// The step every kind of copy into the copy folder shares: from an empty temporary to a complete,
// durable file under the destination name, or to nothing at all. Internal to the platform layer;
// each kind of copy brings only the filler that writes its bytes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/FileSystem.h"

namespace kestrow::platform {

// The file a copy is made from: its path, and its status as the copy began. Contents the program
// makes itself have no path, and a status that gives only the mode and times the copy takes.
struct CopySource {
  std::string Path;
  struct stat Status {};
  // The URL the contents came from, recorded with the copy; empty for none.
  std::string Origin = {};
};

// Writes the copy's bytes into `target`, an empty file open for writing, and leaves it the copy's
// full length; false on failure, with errno saying why (0 when no call of the system failed).
// Fillers should call StartWriteBack as they go.
using CopyFiller = std::function<bool(int target)>;

// A copy whole in a temporary of the destination's folder, with the source's mode and time, waiting
// for its data to reach the disk and for its name. The temporary goes with the object unless the
// copy was published.
class StagedCopy {
 public:
  ~StagedCopy();
  StagedCopy(StagedCopy&&) noexcept;
  StagedCopy& operator=(StagedCopy&&) noexcept;

  // Waits until the copy's data is on disk, with what the file system needs to find it again;
  // false on failure, with errno saying why.
  bool MakeDurable() const;

  // Gives the copy the destination name, replacing a file of that name, when the source is still
  // the file it was (same size, last-write and change times, inode and device, under the same
  // path) and the destination may still be replaced. Only for a copy made durable.
  CopyResult Publish();

 private:
  friend class CopyPublisher;
  struct Parts;
  explicit StagedCopy(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

class CopyPublisher {
 public:
  // Makes `destination` (folder + "/" + name) a copy of `source` filled by `fill`, with the
  // source's permission bits less the set-user, set-group and sticky bits, its last-write time and
  // its origin (where the file system keeps one, as FileSystem::WriteReplacing says).
  // The bytes go into a temporary of the destination's folder that has no name (or, where the file
  // system offers no unnamed files, a hidden name locked against ClearStaleTemporaries), are made
  // durable, and only then get the destination name, as StagedCopy::Publish gives it.
  // Refuses, touching nothing, when the destination is the source itself (a link or the same
  // folder) or exists without any write permission bit. Made when the copy was published; on
  // failure the destination is as it was, no temporary is left, and the result names the cause as
  // FileSystem::CopyReplacing does. A file-size limit of the process makes the copy fail instead
  // of ending the process.
  CopyResult Publish(const CopySource& source, const std::string& destination,
                     const CopyFiller& fill) const;

  // Publish up to the wait for the disk: the copy whole in its temporary, or why it is not.
  struct Staging {
    CopyResult Result;
    std::optional<StagedCopy> Copy;  // when Result says made
  };
  Staging Stage(const CopySource& source, const std::string& destination,
                const CopyFiller& fill) const;
};

// Removes from `folder` the temporaries of ours whose lock can be had: no copy under way holds
// them, so a killed copy left them.
void ClearStaleTemporaries(const std::string& folder);

// The attribute a file's origin URL is kept in, as the desktop's download tools keep it.
inline constexpr char kOriginAttribute[] = "user.xdg.origin.url";

// The cause of a failed call of the system, as a copy reports it.
CopyFailure CopyFailureOf(int error);

// Starts writing `length` bytes from `offset` of `fd` to disk without waiting for them, so that the
// sync before publishing finds little left to write.
void StartWriteBack(int fd, std::int64_t offset, std::int64_t length);

}  // namespace kestrow::platform
