// The file-system operations the copy engine needs, behind one interface so that the engine never
// touches the operating system directly and tests can wrap it to inject faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace kestrow::platform {

// What tells one state of a file from another: writing to it, truncating it, touching its times or
// putting another file under its name changes it (on Windows, which keeps no file index in it,
// another file changes it when its size or last-write time differs). A listing and a measure of the
// same state of a file give equal versions.
struct FileVersion {
  std::int64_t Size = 0;
  // Nanoseconds since the epoch; a time outside what they can hold (the years 1677 to 2262) is
  // held as the nearest they can, see SaturatedNanoseconds.
  std::int64_t LastWriteNs = 0;
  std::int64_t ChangeNs = 0;     // the status change time, where the system keeps one; else 0
  std::uint64_t Device = 0;
  std::uint64_t FileId = 0;

  bool operator==(const FileVersion&) const = default;
};

// `count` units of `unitNs` nanoseconds each, plus `extraNs`, since the epoch: beyond what 64 bits
// of nanoseconds hold, the nearest that they do. File systems hold times far past either end.
std::int64_t SaturatedNanoseconds(std::int64_t count, std::int64_t unitNs, std::int64_t extraNs);

// Which folder a path leads to: the same folder keeps it for as long as it exists, and another
// folder under that path (made again, mounted over it, reached through a link pointed elsewhere)
// has another.
struct FolderIdentity {
  std::uint64_t Device = 0;
  std::uint64_t FileId = 0;
  // When it was made, where the system keeps that (nanoseconds since the epoch); else 0. A deleted
  // folder's file id may be given to the next one made.
  std::int64_t BirthNs = 0;
  bool operator==(const FolderIdentity&) const = default;
};

// One normal file of a folder listing.
struct ListedFile {
  std::string Name;         // the name as the folder holds it, no folder part
  LocalDateTime LastWrite;  // local last-write time, truncated to an even second
  FileVersion Version;      // as the listing found the file
};


// A file measured through an exclusive open.
struct ExclusiveMeasure {
  FileVersion Version;  // Version.Size is the file's size
  // False where the system could not say whether another process has the file open (see
  // ExclusiveFileSize): then only a file that holds still may be taken as free.
  bool Vouched = true;
};

// A file opened for reading while other processes may go on reading and writing it.
class SharedReadFile {
 public:
  virtual ~SharedReadFile() = default;
  // The file's current size, or nothing when it cannot be learned.
  virtual std::optional<std::int64_t> Size() const = 0;
  // Reads up to `count` bytes at `offset` into `buffer`. Gives the number of bytes read (0 at or past
  // the end), or nothing when the read fails.
  virtual std::optional<std::size_t> ReadAt(std::int64_t offset, unsigned char* buffer,
                                            std::size_t count) const = 0;
};

// Where a copy's bytes go. Write gives false when the bytes could not be stored, or when the
// writer wants no more of them.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const unsigned char* bytes, std::size_t count) = 0;
};

// A folder opened once for a pass, whose files are then reached by name from the folder itself
// rather than each by a walk of the folder's whole path.
class OpenedFolder {
 public:
  virtual ~OpenedFolder() = default;
  // As FileSystem::ListNormalFiles gives the folder.
  virtual std::vector<ListedFile> ListNormalFiles() const = 0;
  // As FileSystem::ExclusiveFileSize gives the folder's file `name`.
  virtual std::optional<ExclusiveMeasure> ExclusiveFileSize(const std::string& name) const = 0;
  // The file `name` as ListNormalFiles would list it now; nothing when it would not be listed (gone,
  // hidden, or no normal file). This one lists the whole folder.
  virtual std::optional<ListedFile> ListedFileNamed(const std::string& name) const;
};

// What a name in a folder holds, as far as where it came from goes.
struct FileOrigin {
  bool Exists = false;  // something has the name
  // The URL it records having come from; nothing for a file that records none (a file the user
  // put there, a folder, a link, a file on a file system that keeps no such record).
  std::optional<std::string> Url;
};

// Why a copy was not made, as far as the user can act on it.
enum class CopyFailure {
  None,          // the copy was made
  NoSpace,       // the copy folder's disk, or the user's share of it, is full
  NoPermission,  // the copy folder, or the file the copy would replace, may not be written
  Other,
};

// What a copy came to; true when it was made.
struct CopyResult {
  CopyFailure Failure = CopyFailure::None;
  explicit operator bool() const { return Failure == CopyFailure::None; }
};

// Produces a copy's contents from its opened source; false when it cannot.
using FillFromSource = std::function<bool(const SharedReadFile& source, ByteSink& target)>;
// Produces a file's contents; false when it cannot.
using FillTarget = std::function<bool(ByteSink& target)>;

// Copies made one after another whose data goes to disk together, before any of them gets its
// name: one wait for the disk for them all rather than one each. Each copy keeps every promise of
// the FileSystem call of its name, but gets its name, and its `done` is told the result, only when
// the batch finishes: at Finish, at the end of the batch, or earlier when the batch is as full as
// it may grow. A copy that fails before its bytes are all written is told so at once. Copies are
// named in the order they were handed in.
class CopyBatch {
 public:
  using Done = std::function<void(CopyResult)>;

  virtual ~CopyBatch() = default;
  virtual void CopyReplacing(const std::string& from, const std::string& to, Done done) = 0;
  virtual void WriteReplacing(const std::string& from, const std::string& to,
                              const std::string& origin, const FillFromSource& fill,
                              Done done) = 0;
  virtual void WriteNewReplacing(const std::string& to, const std::string& origin,
                                 std::int64_t lastWriteNs, const FillTarget& fill, Done done) = 0;
  // Names every copy handed in and not yet named, and tells each its result.
  virtual void Finish() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The normal files of `folder`: on POSIX regular files whose name does not begin with "."
  // (subfolders, links, fifos, sockets and devices are left out), on Windows files without the
  // directory, hidden, system or reparse-point attribute. An empty folder text lists the root.
  // Listing order is the order the folder gives. A folder that is missing or unreadable gives no
  // entries.
  virtual std::vector<ListedFile> ListNormalFiles(const std::string& folder) const = 0;

  // `folder` (an empty text is the root) for listing and for measuring its files by name. A folder
  // that is missing or unreadable lists no entries and measures no file. This one reaches the files
  // through their paths, JoinPath(folder, name).
  virtual std::unique_ptr<OpenedFolder> OpenFolder(const std::string& folder) const;

  // The names of the subfolders of `folder`, in the order the folder gives, hidden ones included;
  // links to folders are left out, so that a walk down from `folder` never leaves it. Nothing for
  // a missing or unreadable folder.
  virtual std::vector<std::string> ListSubfolders(const std::string& folder) const = 0;

  // True when `path` names a folder (links followed); false for an empty path.
  virtual bool FolderExists(const std::string& path) const = 0;

  // The folder `path` leads to now, links followed; nothing when it leads to no folder (an empty
  // path among them).
  virtual std::optional<FolderIdentity> FolderIdentityOf(const std::string& path) const = 0;

  // Opens `path` for reading with no other descriptor allowed on it, and gives its size and
  // version. Nothing when the file is missing, not a regular file, a link, cannot be opened, or is
  // known to be open anywhere else. A lease that this process holds on the file while another of
  // its threads measures it is no use elsewhere. Where the system cannot tell whether the file is
  // open elsewhere (a file of another owner, a file system without the means), the measure comes
  // back with Vouched false. Never blocks.
  virtual std::optional<ExclusiveMeasure> ExclusiveFileSize(const std::string& path) const = 0;

  // The total size of the normal files of `folder` (as ListNormalFiles names them) that can be
  // opened exclusively, as ExclusiveFileSize measures them, vouched or not; a file known to be open
  // anywhere else, or gone, adds nothing. A file with several names in the folder adds its size
  // once for each: this process's own threads measuring it meanwhile keep none of them out. 0 for
  // a missing or unreadable folder.
  virtual std::int64_t ExclusiveSizeTotal(const std::string& folder) const = 0;

  // Copies `from` (a regular file, not a link) to `to`, replacing a file of that name, keeping the
  // source's permission bits (never its set-user, set-group or sticky bits; on Windows its
  // attributes), its holes (on POSIX) and its last-write time. The copy is on disk before it has the
  // name `to`, and gets it only when the source did not change while it was copied (on Windows
  // nobody may write it meanwhile). Refuses a destination that is the source itself (through a
  // link or the same folder) or that has no write permission bit (on Windows the read-only
  // attribute). A file-size limit fails the copy, never the process. On failure the destination is
  // as it was, no partial file is left anywhere, and the result says why: NoSpace when the
  // destination's file system (or the user's quota on it) ran out of room, NoPermission when the
  // destination's folder may not be written or the destination is read-only, Other for the rest
  // (a source that cannot be read or changed meanwhile among them). A copy killed part-way leaves
  // nothing, or, where the file system cannot make unnamed files (and always on Windows), a hidden
  // temporary that ClearStaleTemporaries removes.
  virtual CopyResult CopyReplacing(const std::string& from, const std::string& to) const = 0;

  // Like CopyReplacing, with every promise it makes, but the copy holds what `fill` writes, made
  // from the opened `from`, rather than `from`'s own bytes; it is made only when `fill` succeeds.
  // A fill that fails gives Other unless a write of it failed for one of the causes above. A copy
  // given an `origin` (a URL) records it as the desktop records where a download came from (on
  // Linux the user.xdg.origin.url attribute, on Windows a Zone.Identifier stream of the internet
  // zone) before it gets its name, so that it never shows without it; where `to`'s file system
  // keeps no such record (see KeepsOrigins) the copy is made without one. An origin that cannot be
  // recorded where records are kept fails the copy.
  virtual CopyResult WriteReplacing(const std::string& from, const std::string& to,
                                    const std::string& origin,
                                    const FillFromSource& fill) const = 0;

  // Like WriteReplacing, with every promise it makes for the destination, for contents that come
  // from no one file: the file holds what `fill` writes, gets `lastWriteNs` (nanoseconds since the
  // epoch) as its last-write time, and is readable and writable by its owner alone, as the
  // browsers keep their caches.
  virtual CopyResult WriteNewReplacing(const std::string& to, const std::string& origin,
                                       std::int64_t lastWriteNs, const FillTarget& fill) const = 0;

  // True when the files of `folder` keep the origin a copy records, so that OriginOf reads it
  // back; false on a file system without the means (FAT, some network shares) and for a folder
  // that cannot be reached.
  virtual bool KeepsOrigins(const std::string& folder) const = 0;

  // What `path` holds: whether anything has the name, and the origin it records. Links are not
  // followed.
  virtual FileOrigin OriginOf(const std::string& path) const = 0;

  // A batch of copies. This one makes each copy at once, through the calls above, and tells its
  // result before the call returns.
  virtual std::unique_ptr<CopyBatch> StartCopies() const;

  // The bytes this user may still write to the file system that holds `folder`; nothing when that
  // cannot be learned (a missing folder among the causes).
  virtual std::optional<std::int64_t> FreeSpace(const std::string& folder) const = 0;

  // Removes from `folder` the hidden temporaries that copies of this program killed part-way left
  // there: only files of the copies' own naming, and only those no copy under way, in any process,
  // still holds. Touches nothing else and reports nothing.
  virtual void ClearStaleTemporaries(const std::string& folder) const = 0;

  // The stamp time a listing would give a file last written at `lastWriteNs` (nanoseconds since the
  // epoch): local, truncated to an even second, within the bounds every listed time keeps.
  virtual LocalDateTime StampTimeOf(std::int64_t lastWriteNs) const = 0;

  // Opens an existing regular file for reading with sharing; nothing when it cannot be opened or
  // is a link. Never blocks and never changes the file.
  virtual std::unique_ptr<SharedReadFile> OpenSharedRead(const std::string& path) const = 0;

  // False when the file at `path` exists and its permissions refuse this user a read; true
  // otherwise, for a missing file too. Opens nothing.
  virtual bool MayRead(const std::string& path) const = 0;
};

// The file system of the system the program runs on: PosixFileSystem.cpp or WinFileSystem.cpp.
std::unique_ptr<FileSystem> MakeSystemFileSystem();

}  // namespace kestrow::platform
