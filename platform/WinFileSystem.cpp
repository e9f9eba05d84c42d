// The file system on Windows: FindFirstFile listings with local even-second stamps, exclusive opens
// by share mode, and copies that keep what CopyFile keeps yet never show a partial file under the
// destination name; what a killed copy left behind is cleared when asked.
// Paths are UTF-8 in the program and UTF-16 at every call.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/WinHandle.h"
#include "platform/WinText.h"
#include "platform/ZoneIdentifier.h"

namespace kestrow::platform {
namespace {

// What a listing leaves out; read-only and archive files are listed.
constexpr DWORD kNotNormal = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT;

// The attributes a copy takes from its source, as CopyFile keeps them.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

constexpr DWORD kCopyBufferBytes = DWORD{1} << 20;

class UniqueFind {
 public:
  explicit UniqueFind(HANDLE handle) : handle_(handle) {}
  ~UniqueFind() {
    if (IsOpen()) FindClose(handle_);
  }
  UniqueFind(const UniqueFind&) = delete;
  UniqueFind& operator=(const UniqueFind&) = delete;

  HANDLE Get() const { return handle_; }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

std::uint64_t TicksOf(const FILETIME& time) {
  return std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

FILETIME FileTimeOf(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::uint64_t TicksAt(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  const SYSTEMTIME calendar{year, month, 0, day, hour, minute, second, 0};
  FILETIME time{};
  SystemTimeToFileTime(&calendar, &time);
  return TicksOf(time);
}

// A local time kept inside what a DOS date can hold, so every file has a stamp and clamping keeps
// their order, as on POSIX.
FILETIME WithinDosRange(const FILETIME& local) {
  static const std::uint64_t earliest = TicksAt(1980, 1, 1, 0, 0, 0);
  static const std::uint64_t latest = TicksAt(2107, 12, 31, 23, 59, 58);
  return FileTimeOf(std::clamp(TicksOf(local), earliest, latest));
}

// FileTimeToLocalFileTime shifts by the offset in force now, not the one of the file's own date.
std::optional<LocalDateTime> EvenSecondStamp(const FILETIME& utc) {
  FILETIME local{};
  WORD date = 0;
  WORD time = 0;
  if (!FileTimeToLocalFileTime(&utc, &local)) return std::nullopt;
  const FILETIME bounded = WithinDosRange(local);
  if (!FileTimeToDosDateTime(&bounded, &date, &time)) return std::nullopt;
  return LocalDateTime{1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
                       time >> 11,         (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

bool IsNormalFile(const WIN32_FIND_DATAW& entry) {
  return (entry.dwFileAttributes & kNotNormal) == 0;
}

// A folder of its own, not a link or junction to one elsewhere, nor "." or "..".
bool IsOwnSubfolder(const WIN32_FIND_DATAW& entry) {
  const std::wstring_view name = entry.cFileName;
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && name != L"." &&
         name != L"..";
}

// Calls `onEntry` for each entry of `folder` that `wanted` accepts, in the order the folder gives
// them, with the entry's name in UTF-8; names UTF-8 cannot carry are left out, as no path could
// reach them.
template <typename Wanted, typename OnEntry>
void ForEachEntryWhere(const std::string& folder, Wanted&& wanted, OnEntry&& onEntry) {
  const std::optional<std::wstring> pattern = LongWidePath(JoinPath(folder, "*.*"));
  if (!pattern) return;
  WIN32_FIND_DATAW entry{};
  const UniqueFind find(FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH));
  if (!find.IsOpen()) return;
  do {
    if (!wanted(entry)) continue;
    if (const std::optional<std::string> name = Utf8FromWide(entry.cFileName))
      onEntry(*name, entry);
  } while (FindNextFileW(find.Get(), &entry));
}

UniqueHandle OpenFile(const std::string& path, DWORD access, DWORD share, DWORD flags) {
  if (path.empty()) return UniqueHandle(INVALID_HANDLE_VALUE);
  const std::optional<std::wstring> wide = LongWidePath(path);
  if (!wide) return UniqueHandle(INVALID_HANDLE_VALUE);
  return UniqueHandle(
      CreateFileW(wide->c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr));
}

// A link in the folder is no normal file of it, so it is opened as itself and then refused.
UniqueHandle OpenToRead(const std::string& path, DWORD share) {
  return OpenFile(path, GENERIC_READ, share,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN);
}

std::optional<BY_HANDLE_FILE_INFORMATION> FileInformation(const UniqueHandle& file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file.IsOpen() || !GetFileInformationByHandle(file.Get(), &information) ||
      (information.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return std::nullopt;
  return information;
}

std::int64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return static_cast<std::int64_t>(std::uint64_t{information.nFileSizeHigh} << 32 |
                                   information.nFileSizeLow);
}

// FILETIME counts 100 ns from 1601; versions count nanoseconds from 1970.
constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;

std::int64_t NanosecondsSinceUnixEpoch(const FILETIME& time) {
  return SaturatedNanoseconds(static_cast<std::int64_t>(TicksOf(time)) - kTicksFrom1601To1970, 100,
                              0);
}

// A time before 1601 is taken as 1601 itself.
std::uint64_t TicksOfUnixNanoseconds(std::int64_t nanoseconds) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(nanoseconds / 100 + kTicksFrom1601To1970, 0));
}

// No change time: a share-mode-0 open vouches for itself, so nothing ever asks whether the file
// held still. No file index either: a listing's find data has none, and a version measured through
// a handle must equal the one the listing found for the same state of the file. A file put under
// the name of another shows in its size or its last-write time, kept to 100 ns.
FileVersion VersionOf(std::int64_t size, const FILETIME& lastWrite, DWORD volumeSerial) {
  FileVersion version;
  version.Size = size;
  version.LastWriteNs = NanosecondsSinceUnixEpoch(lastWrite);
  version.Device = volumeSerial;
  return version;
}

FileVersion VersionOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return VersionOf(SizeOf(information), information.ftLastWriteTime,
                   information.dwVolumeSerialNumber);
}

// What the handle of `folder` (links and junctions followed) tells; nothing when it cannot be
// opened.
std::optional<BY_HANDLE_FILE_INFORMATION> FolderInformation(const std::string& folder) {
  const std::optional<std::wstring> wide = LongWidePath(folder);
  if (!wide) return std::nullopt;
  const UniqueHandle opened(CreateFileW(wide->c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!opened.IsOpen() || !GetFileInformationByHandle(opened.Get(), &information))
    return std::nullopt;
  return information;
}

// The files of a folder lie on the folder's volume; 0 when the folder cannot be opened.
DWORD VolumeSerialOf(const std::string& folder) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> information =
      FolderInformation(folder.empty() ? "\\" : folder);
  return information ? information->dwVolumeSerialNumber : 0;
}

FileVersion VersionOf(const WIN32_FIND_DATAW& entry, DWORD volumeSerial) {
  const auto size =
      static_cast<std::int64_t>(std::uint64_t{entry.nFileSizeHigh} << 32 | entry.nFileSizeLow);
  return VersionOf(size, entry.ftLastWriteTime, volumeSerial);
}

// Share mode 0: the open fails while any other handle is open on the file, in any process, so
// every measure is vouched for.
std::optional<ExclusiveMeasure> MeasureExclusively(const std::string& path) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> information =
      FileInformation(OpenToRead(path, 0));
  if (!information) return std::nullopt;
  return ExclusiveMeasure{VersionOf(*information), true};
}

bool IsSameFile(const BY_HANDLE_FILE_INFORMATION& one, const BY_HANDLE_FILE_INFORMATION& other) {
  return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

// The cause of a failed call, as a copy reports it.
CopyFailure CopyFailureOf(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return CopyFailure::NoSpace;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return CopyFailure::NoPermission;
    default:
      return CopyFailure::Other;
  }
}

// CopyFile refuses a read-only destination and a copy onto the source itself; so does this copy,
// and a folder in the destination's place. None when the destination may be replaced.
CopyFailure DestinationRefusal(const std::string& destination,
                               const BY_HANDLE_FILE_INFORMATION& source) {
  const std::optional<std::wstring> wide = LongWidePath(destination);
  if (!wide) return CopyFailure::Other;
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return CopyFailure::None;
  // A folder where the copy belongs is no file to replace. The rename onto it would fail as access
  // denied, which would tell the user of rights they do not lack.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return CopyFailure::Other;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return CopyFailure::NoPermission;
  const UniqueHandle existing(CreateFileW(
      wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  return existing.IsOpen() && GetFileInformationByHandle(existing.Get(), &information) &&
                 IsSameFile(information, source)
             ? CopyFailure::Other
             : CopyFailure::None;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

constexpr wchar_t kTemporaryPrefix[] = L".kestrow-";

std::wstring TemporaryCandidate(const std::wstring& folder) {
  static std::atomic<unsigned> counter{0};
  wchar_t name[40];
  std::swprintf(name, std::size(name), L"%ls%08lx-%08x", kTemporaryPrefix, GetCurrentProcessId(),
                counter.fetch_add(1));
  return folder + name;
}

UniqueHandle OpenToDelete(const std::wstring& path) {
  return UniqueHandle(CreateFileW(path.c_str(), DELETE | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// A copy under way holds its temporary with share mode 0, so a temporary of ours that can be opened
// at all belongs to no copy: its copy was killed. Deleted through the handle, read-only or not.
void ClearStaleTemporariesIn(const std::wstring& folder) {
  const std::wstring pattern = folder + kTemporaryPrefix + L"*";
  WIN32_FIND_DATAW entry{};
  const UniqueFind find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0));
  if (!find.IsOpen()) return;
  do {
    const std::wstring path = folder + entry.cFileName;
    UniqueHandle stale = OpenToDelete(path);
    // Wine keeps a read-only file without write permission bits and, for a user other than root,
    // refuses that open: the attribute is cleared first. A copy under way is refused as shared,
    // not as denied, and keeps its attributes.
    if (!stale.IsOpen() && GetLastError() == ERROR_ACCESS_DENIED &&
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL))
      stale = OpenToDelete(path);
    if (!stale.IsOpen()) continue;
    FILE_BASIC_INFO writable{};
    writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(stale.Get(), FileBasicInfo, &writable, sizeof writable);
    SetFileInformationByHandle(stale.Get(), FileDispositionInfo, &remove, sizeof remove);
  } while (FindNextFileW(find.Get(), &entry));
}

struct Temporary {
  std::wstring Path;
  UniqueHandle File;
};

// Beside the destination, so the final move stays on one volume, and hidden, so no listing takes
// it for a file of the folder while it is being filled.
std::optional<Temporary> CreateTemporaryBeside(const std::wstring& destination) {
  const std::wstring folder = FolderOf(destination);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring path = TemporaryCandidate(folder);
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (file.IsOpen()) return Temporary{std::move(path), std::move(file)};
    if (GetLastError() != ERROR_FILE_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

// The volume of `path` keeps named streams, where a file's origin lives.
bool KeepsStreams(const std::wstring& path) {
  wchar_t volume[MAX_PATH + 1];
  DWORD flags = 0;
  return GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1) &&
         GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_NAMED_STREAMS) != 0;
}

std::wstring ZoneStreamOf(const std::wstring& path) {
  return path + L":" + std::wstring(std::begin(kZoneIdentifierStream),
                                    std::end(kZoneIdentifierStream) - 1);
}

// Written while the file is still a hidden temporary, so that it never shows without it. A volume
// without named streams takes the file without it.
bool RecordOrigin(const std::wstring& path, const std::string& origin) {
  if (origin.empty() || !KeepsStreams(path)) return true;
  const UniqueHandle stream(CreateFileW(ZoneStreamOf(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  const std::string text = ZoneIdentifierText(origin);
  DWORD written = 0;
  return stream.IsOpen() &&
         WriteFile(stream.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size() && FlushFileBuffers(stream.Get());
}

// Far more than the stream of any copy of ours holds.
constexpr DWORD kMostZoneBytes = 64 * 1024;

std::optional<std::string> RecordedOrigin(const std::wstring& path) {
  const UniqueHandle stream(CreateFileW(ZoneStreamOf(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!stream.IsOpen()) return std::nullopt;
  std::string text(kMostZoneBytes, '\0');
  DWORD got = 0;
  if (!ReadFile(stream.Get(), text.data(), kMostZoneBytes, &got, nullptr)) return std::nullopt;
  text.resize(got);
  return HostUrlOf(text);
}

void Remove(const Temporary& temporary) {
  SetFileAttributesW(temporary.Path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(temporary.Path.c_str());
}

bool CopyContents(HANDLE from, HANDLE to, std::int64_t expectedSize) {
  std::vector<char> buffer(kCopyBufferBytes);
  std::int64_t copied = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, buffer.data(), kCopyBufferBytes, &got, nullptr)) return false;
    if (got == 0) return copied == expectedSize;
    DWORD written = 0;
    if (!WriteFile(to, buffer.data(), got, &written, nullptr) || written != got) return false;
    copied += got;
  }
}

// Set last, through the handle, so no later write moves the time and the file stops being hidden
// only once it is whole.
bool GiveTimeAndAttributes(HANDLE file, const BY_HANDLE_FILE_INFORMATION& source) {
  FILE_BASIC_INFO basic{};
  basic.LastWriteTime.QuadPart = static_cast<LONGLONG>(TicksOf(source.ftLastWriteTime));
  const DWORD attributes = source.dwFileAttributes & kKeptAttributes;
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Reads through a handle it owns, or through one that its creator keeps open meanwhile.
class WinSharedReadFile final : public SharedReadFile {
 public:
  explicit WinSharedReadFile(UniqueHandle file) : owned_(std::move(file)), file_(owned_.Get()) {}
  explicit WinSharedReadFile(HANDLE borrowed)
      : owned_(INVALID_HANDLE_VALUE), file_(borrowed) {}

  std::optional<std::int64_t> Size() const override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_, &size)) return std::nullopt;
    return size.QuadPart;
  }

  std::optional<std::size_t> ReadAt(std::int64_t offset, unsigned char* buffer,
                                    std::size_t count) const override {
    if (offset < 0) return std::nullopt;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(count, MAXDWORD));
    DWORD got = 0;
    if (ReadFile(file_, buffer, asked, &got, &position)) return got;
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return std::nullopt;
  }

 private:
  UniqueHandle owned_;
  HANDLE file_;
};

// Writes a copy from its start, in pieces of at most what one WriteFile takes.
class HandleSink final : public ByteSink {
 public:
  explicit HandleSink(HANDLE file) : file_(file) {}
  bool Write(const unsigned char* bytes, std::size_t count) override {
    while (count > 0) {
      const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(count, MAXDWORD));
      DWORD written = 0;
      if (!WriteFile(file_, bytes, asked, &written, nullptr) || written != asked) {
        write_error_ = GetLastError();
        return false;
      }
      bytes += written;
      count -= written;
    }
    return true;
  }

  // Gives what `fill` gave, with the last error set as a failed copy step leaves it: the error of
  // the write that failed, or none when the fill gave up for a reason of its own.
  template <typename Fill>
  bool Filled(const Fill& fill) {
    if (fill(*this)) return true;
    SetLastError(write_error_);
    return false;
  }

 private:
  HANDLE file_;
  DWORD write_error_ = ERROR_SUCCESS;
};

class WinFileSystem final : public FileSystem {
 public:
  std::vector<ListedFile> ListNormalFiles(const std::string& folder) const override {
    std::vector<ListedFile> files;
    const DWORD volumeSerial = VolumeSerialOf(folder);
    ForEachEntryWhere(folder, IsNormalFile, [&](const std::string& name, const WIN32_FIND_DATAW& entry) {
      if (const std::optional<LocalDateTime> stamp = EvenSecondStamp(entry.ftLastWriteTime))
        files.push_back(ListedFile{name, *stamp, VersionOf(entry, volumeSerial)});
    });
    return files;
  }

  std::vector<std::string> ListSubfolders(const std::string& folder) const override {
    std::vector<std::string> names;
    ForEachEntryWhere(folder, IsOwnSubfolder,
                      [&](const std::string& name, const WIN32_FIND_DATAW&) { names.push_back(name); });
    return names;
  }

  bool FolderExists(const std::string& path) const override {
    if (path.empty()) return false;
    const std::optional<std::wstring> wide = LongWidePath(path);
    if (!wide) return false;
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  std::optional<FolderIdentity> FolderIdentityOf(const std::string& path) const override {
    if (path.empty()) return std::nullopt;
    const std::optional<BY_HANDLE_FILE_INFORMATION> information = FolderInformation(path);
    if (!information || (information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      return std::nullopt;
    return FolderIdentity{information->dwVolumeSerialNumber,
                          std::uint64_t{information->nFileIndexHigh} << 32 |
                              information->nFileIndexLow};
  }

  std::optional<ExclusiveMeasure> ExclusiveFileSize(const std::string& path) const override {
    return MeasureExclusively(path);
  }

  std::int64_t ExclusiveSizeTotal(const std::string& folder) const override {
    std::int64_t total = 0;
    ForEachEntryWhere(folder, IsNormalFile, [&](const std::string& name, const WIN32_FIND_DATAW&) {
      if (const std::optional<ExclusiveMeasure> measure = MeasureExclusively(JoinPath(folder, name)))
        total += measure->Version.Size;
    });
    return total;
  }

  CopyResult CopyReplacing(const std::string& from, const std::string& to) const override {
    return PublishFrom(from, to, {},
                       [](HANDLE source, HANDLE target, const BY_HANDLE_FILE_INFORMATION& information) {
                         SetLastError(ERROR_SUCCESS);
                         return CopyContents(source, target, SizeOf(information));
                       });
  }

  CopyResult WriteReplacing(const std::string& from, const std::string& to,
                            const std::string& origin, const FillFromSource& fill) const override {
    return PublishFrom(from, to, origin, [&](HANDLE source, HANDLE target,
                                     const BY_HANDLE_FILE_INFORMATION&) {
      const WinSharedReadFile reader(source);
      return HandleSink(target).Filled([&](ByteSink& sink) { return fill(reader, sink); });
    });
  }

  CopyResult WriteNewReplacing(const std::string& to, const std::string& origin,
                               std::int64_t lastWriteNs, const FillTarget& fill) const override {
    // No file of its own: no volume or file index that a present file could share.
    BY_HANDLE_FILE_INFORMATION made{};
    made.ftLastWriteTime = FileTimeOf(TicksOfUnixNanoseconds(lastWriteNs));
    made.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    return PublishInto(to, made, origin,
                       [&](HANDLE target) { return HandleSink(target).Filled(fill); });
  }

  bool KeepsOrigins(const std::string& folder) const override {
    if (folder.empty()) return false;
    const std::optional<std::wstring> wide = LongWidePath(JoinPath(folder, std::string()));
    return wide && KeepsStreams(*wide);
  }

  FileOrigin OriginOf(const std::string& path) const override {
    if (path.empty()) return {};
    const std::optional<std::wstring> wide = LongWidePath(path);
    if (!wide) return {};
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      return {error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND, std::nullopt};
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
      return {true, std::nullopt};
    return {true, RecordedOrigin(*wide)};
  }

  // What this user may still write, quotas counted.
  std::optional<std::int64_t> FreeSpace(const std::string& folder) const override {
    if (folder.empty()) return std::nullopt;
    const std::optional<std::wstring> wide = LongWidePath(folder);
    ULARGE_INTEGER available{};
    if (!wide ||
        !GetDiskFreeSpaceExW(wide->c_str(), &available, nullptr, nullptr))
      return std::nullopt;
    return static_cast<std::int64_t>(available.QuadPart);
  }

  void ClearStaleTemporaries(const std::string& folder) const override {
    if (folder.empty()) return;
    if (const std::optional<std::wstring> wide = LongWidePath(JoinPath(folder, std::string())))
      ClearStaleTemporariesIn(*wide);
  }

  LocalDateTime StampTimeOf(std::int64_t lastWriteNs) const override {
    return EvenSecondStamp(FileTimeOf(TicksOfUnixNanoseconds(lastWriteNs)))
        .value_or(LocalDateTime{});
  }

  // Every sharing allowed, the browser's own deletes and renames included: the browser goes on
  // with its files as if no one read them.
  std::unique_ptr<SharedReadFile> OpenSharedRead(const std::string& path) const override {
    UniqueHandle file = OpenFile(path, GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 FILE_ATTRIBUTE_NORMAL);
    if (!FileInformation(file)) return nullptr;
    return std::make_unique<WinSharedReadFile>(std::move(file));
  }

  // Asks for the right to read alone, with every sharing allowed, so that only the file's
  // permissions can refuse it.
  bool MayRead(const std::string& path) const override {
    const UniqueHandle file =
        OpenFile(path, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 FILE_FLAG_OPEN_REPARSE_POINT);
    return file.IsOpen() || GetLastError() != ERROR_ACCESS_DENIED;
  }

 private:
  // Opens `from` as a copy's source and publishes as `to` what `fill` writes from it into a hidden
  // temporary beside `to`, which takes the name only once it is on disk with the source's time and
  // attributes. The source is held with read sharing only, so nobody can change it meanwhile; one
  // that cannot be opened is no fault of the copy folder, whatever the error.
  template <typename Fill>
  CopyResult PublishFrom(const std::string& from, const std::string& to, const std::string& origin,
                         Fill fill) const {
    const UniqueHandle source = OpenToRead(from, FILE_SHARE_READ);
    const std::optional<BY_HANDLE_FILE_INFORMATION> information = FileInformation(source);
    if (!information) return {CopyFailure::Other};
    return PublishInto(to, *information, origin,
                       [&](HANDLE target) { return fill(source.Get(), target, *information); });
  }

  // Publishes as `to` what `fill` writes into a hidden temporary beside it, with the time and the
  // attributes of `source`, and `origin` recorded (none when empty).
  template <typename Fill>
  CopyResult PublishInto(const std::string& to, const BY_HANDLE_FILE_INFORMATION& source,
                         const std::string& origin, Fill fill) const {
    const std::optional<std::wstring> destination = LongWidePath(to);
    if (!destination) return {CopyFailure::Other};
    if (const CopyFailure refused = DestinationRefusal(to, source); refused != CopyFailure::None)
      return {refused};
    std::optional<Temporary> temporary = CreateTemporaryBeside(*destination);
    if (!temporary) return {CopyFailureOf(GetLastError())};
    const HANDLE target = temporary->File.Get();
    const bool copied = fill(target) && RecordOrigin(temporary->Path, origin) &&
                        FlushFileBuffers(target) &&
                        GiveTimeAndAttributes(target, source) &&
                        temporary->File.Close() &&
                        MoveFileExW(temporary->Path.c_str(), destination->c_str(),
                                    MOVEFILE_REPLACE_EXISTING);
    if (copied) return {};
    const DWORD error = GetLastError();
    temporary->File.Close();
    Remove(*temporary);
    return {CopyFailureOf(error)};
  }
};

}  // namespace

std::unique_ptr<FileSystem> MakeSystemFileSystem() { return std::make_unique<WinFileSystem>(); }

}  // namespace kestrow::platform
