// The change watch on Windows: one overlapped ReadDirectoryChangesW per folder, its result polled
// without waiting. Windows reports no opens or closes, so a file held by another program must be
// looked at again until it is free. A folder's handle keeps the folders above it from being
// renamed; the folder itself may be renamed or deleted, which each read checks by opening its
// path again and comparing the folder found there with the one watched.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ChangeWatch.h"
#include "platform/FileSystem.h"
#include "platform/WinText.h"

namespace kestrow::platform {
namespace {

constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION |
                                FILE_NOTIFY_CHANGE_SECURITY;
constexpr DWORD kBufferBytes = 64 * 1024;

HANDLE OpenFolderHandle(const std::wstring& path, DWORD flags) {
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

std::optional<FolderIdentity> IdentityOf(HANDLE folder) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(folder, &information)) return std::nullopt;
  return FolderIdentity{information.dwVolumeSerialNumber,
                        (std::uint64_t{information.nFileIndexHigh} << 32) |
                            information.nFileIndexLow};
}

// The folder now at `path`, if any.
std::optional<FolderIdentity> IdentityAt(const std::wstring& path) {
  const HANDLE folder = OpenFolderHandle(path, 0);
  if (folder == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FolderIdentity> identity = IdentityOf(folder);
  CloseHandle(folder);
  return identity;
}

// A network drive, or a share named by its server: its other clients' changes go unreported.
// `path` is in the long form.
bool IsOnNetwork(const std::wstring& path) {
  wchar_t volume[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(path.c_str(), volume, MAX_PATH)) return true;
  return GetDriveTypeW(volume) == DRIVE_REMOTE || path.starts_with(L"\\\\?\\UNC\\");
}

// One folder's pending read of its changes.
class FolderWatch {
 public:
  FolderWatch(std::string folder, std::wstring path, HANDLE handle, FolderIdentity identity)
      : folder_(std::move(folder)),
        path_(std::move(path)),
        handle_(handle),
        identity_(identity),
        event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        buffer_(kBufferBytes / sizeof(DWORD)) {}
  ~FolderWatch() {
    if (pending_) {
      CancelIoEx(handle_, &overlapped_);
      DWORD ignored = 0;
      GetOverlappedResult(handle_, &overlapped_, &ignored, TRUE);
    }
    CloseHandle(handle_);
    if (event_ != nullptr) CloseHandle(event_);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Starts the next read; false when it cannot be started.
  bool Arm() {
    if (event_ == nullptr) return false;
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_;
    pending_ = ReadDirectoryChangesW(handle_, buffer_.data(), kBufferBytes, FALSE, kNotifyFilter,
                                     nullptr, &overlapped_, nullptr) != 0;
    return pending_;
  }

  // Adds what the folder reported to `changes`; false when the watch lost track of it. A read ends
  // with what the folder had gathered so far (under wine, one change each), and what came after
  // waits for the next read, which may have ended too: reads are taken until one is still waiting,
  // so that the changes of one moment arrive together. A folder that keeps changing is read a
  // bounded number of times, the rest left for the next call.
  bool Collect(FolderChanges& changes) {
    if (IdentityAt(path_) != identity_) return false;
    for (int read = 0; read < kMostReadsPerCollect; ++read) {
      DWORD bytes = 0;
      if (!GetOverlappedResult(handle_, &overlapped_, &bytes, FALSE))
        return GetLastError() == ERROR_IO_INCOMPLETE;
      pending_ = false;
      if (bytes == 0) return false;  // more changes than the buffer held
      if (!AddRecords(changes) || !Arm()) return false;
    }
    return true;
  }

 private:
  static constexpr int kMostReadsPerCollect = 256;

  // The names of the records the last read filled the buffer with; false for a name that is no
  // text.
  bool AddRecords(FolderChanges& changes) const {
    const auto* base = reinterpret_cast<const unsigned char*>(buffer_.data());
    for (DWORD at = 0;;) {
      const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + at);
      const std::optional<std::string> name = Utf8FromWide(
          std::wstring_view(record->FileName, record->FileNameLength / sizeof(wchar_t)));
      if (!name) return false;
      changes.Names.push_back(FolderChange{folder_, *name, false});
      if (record->NextEntryOffset == 0) return true;
      at += record->NextEntryOffset;
    }
  }

  std::string folder_;
  std::wstring path_;
  HANDLE handle_;
  FolderIdentity identity_;
  HANDLE event_;
  OVERLAPPED overlapped_{};
  std::vector<DWORD> buffer_;  // DWORD-aligned, as the records require
  bool pending_ = false;
};

class WinChangeWatch final : public ChangeWatch {
 public:
  WatchState Watch(const std::string& folder) override {
    if (const auto known = states_.find(folder); known != states_.end()) return known->second;
    const WatchState state = Add(folder);
    if (state != WatchState::Unwatchable) states_.emplace(folder, state);
    return state;
  }

  bool ReportsOpens() const override { return false; }

  FolderChanges Read() override {
    FolderChanges changes;
    for (auto watch = watches_.begin(); watch != watches_.end();) {
      if ((*watch)->Collect(changes)) {
        ++watch;
        continue;
      }
      changes.Everything = true;
      watch = watches_.erase(watch);
    }
    // A folder that lost its watch is watched again when next asked for.
    if (changes.Everything) Clear();
    return changes;
  }

  void Clear() override {
    watches_.clear();
    states_.clear();
  }

 private:
  WatchState Add(const std::string& folder) {
    const std::optional<std::wstring> path = LongWidePath(folder);
    if (!path) return WatchState::Unwatchable;
    if (IsOnNetwork(*path)) return WatchState::Untrusted;
    const HANDLE handle = OpenFolderHandle(*path, FILE_FLAG_OVERLAPPED);
    if (handle == INVALID_HANDLE_VALUE) return WatchState::Unwatchable;
    const std::optional<FolderIdentity> identity = IdentityOf(handle);
    if (!identity) {
      CloseHandle(handle);
      return WatchState::Unwatchable;
    }
    auto watch = std::make_unique<FolderWatch>(folder, *path, handle, *identity);
    if (!watch->Arm()) return WatchState::Unwatchable;
    watches_.push_back(std::move(watch));
    return WatchState::Watched;
  }

  std::unordered_map<std::string, WatchState> states_;
  std::vector<std::unique_ptr<FolderWatch>> watches_;
};

}  // namespace

std::unique_ptr<ChangeWatch> MakeSystemChangeWatch() { return std::make_unique<WinChangeWatch>(); }

}  // namespace kestrow::platform
