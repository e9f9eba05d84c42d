// Temporary folders and file helpers for tests on real files, on every system the tests run on.
#include "tests/support/TempDir.h"

#include "platform/Paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace kestrow::test {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 text in the program; std::filesystem would read a plain string in the system code
// page on Windows.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string TextOf(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::string RandomSuffix() {
  // Seeded once from random_device for the whole process; each call yields the next 64-bit number
  // as decimal digits.
  static std::mt19937_64 generator{std::random_device{}()};
  return std::to_string(generator());
}

}  // namespace

TempDir::TempDir() {
  // create_directory reports false for a name that already exists, so a taken or failing name only
  // costs one of the 100 tries before the throw below.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("kestrow-test-" + RandomSuffix());
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = TextOf(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only folders and files behind; give the owner the right to clean up.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // fs::permissions follows symlinks, so links are skipped to leave their targets alone; a
    // folder is visited before the iterator descends into it, so it is opened up before its
    // contents are listed.
    if (!it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  // The root is not among the iterated entries; every error is ignored, so a folder that cannot be
  // removed stays behind without failing the test.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string TempDir::operator/(const std::string& name) const { return platform::JoinPath(path_, name); }

std::string Slashed(std::string path) {
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '\\', '/');
#endif
  return path;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary keeps the bytes as given, with no newline translation on Windows; trunc empties an
  // existing file, and a missing one is created.
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

void WriteHiddenFile(const std::string& path, const std::string& bytes) {
  WriteFile(path, bytes);
#ifdef _WIN32
  if (!SetFileAttributesW(PathOf(path).c_str(), FILE_ATTRIBUTE_HIDDEN))
    throw std::runtime_error("cannot hide " + path);
#endif
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling link counts as existing; an error yields
  // status none, which reads as false.
  return fs::exists(fs::symlink_status(PathOf(path), ignored));
}

void SetLastWrite(const std::string& path, std::time_t when) {
  std::error_code error;
  // Seconds go to system_clock, then to file_clock, whose epoch may differ; 0 stands for
  // 1970-01-01 00:00:00 UTC.
  fs::last_write_time(PathOf(path),
                      std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)),
                      error);
  if (error) throw std::runtime_error("cannot set the time of " + path);
}

std::time_t LastWrite(const std::string& path) {
  std::error_code error;
  const fs::file_time_type written = fs::last_write_time(PathOf(path), error);
  if (error) throw std::runtime_error("cannot read the time of " + path);
  // The cast drops any part below a second: a time 10.7 s after the epoch reads back as 10.
  return std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(written)));
}

void MakeFolder(const std::string& path) {
  std::error_code error;
  if (!fs::create_directory(PathOf(path), error)) throw std::runtime_error("cannot make " + path);
}

void ResizeFile(const std::string& path, std::uint64_t size) {
  std::error_code error;
  fs::resize_file(PathOf(path), size, error);
  if (error) throw std::runtime_error("cannot resize " + path);
}

void Rename(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::rename(PathOf(from), PathOf(to), error);
  if (error) throw std::runtime_error("cannot rename " + from + " to " + to);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  // Without an error_code the iterator throws filesystem_error when the folder cannot be opened;
  // names come back sorted bytewise as UTF-8.
  for (const auto& entry : fs::directory_iterator(PathOf(folder)))
    names.push_back(TextOf(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef _WIN32
// The share flags let other handles read, write, rename or delete the file while it is held;
// OPEN_EXISTING leaves a missing file unopened, which Holding() reports.
HeldOpen::HeldOpen(const std::string& path, Access access)
    : handle_(CreateFileW(PathOf(path).c_str(),
                          GENERIC_READ | (access == Access::Write ? GENERIC_WRITE : 0),
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}

HeldOpen::~HeldOpen() { Close(); }

bool HeldOpen::Holding() const { return handle_ != INVALID_HANDLE_VALUE; }

bool HeldOpen::Append(const std::string& bytes) {
  DWORD written = 0;
  // The handle has no append mode, so each Append moves to the current end first; a short write
  // returns false.
  return SetFilePointerEx(handle_, LARGE_INTEGER{}, nullptr, FILE_END) &&
         ::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

void HeldOpen::Close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  // A second Close, or the destructor after Close, then does nothing.
  handle_ = INVALID_HANDLE_VALUE;
}
#else
// The UTF-8 bytes go to open unchanged; O_APPEND puts every write at the current end even after
// another writer grew the file, and O_CLOEXEC keeps the descriptor out of programs started by
// exec.
HeldOpen::HeldOpen(const std::string& path, Access access)
    : descriptor_(::open(path.c_str(),
                         (access == Access::Write ? O_RDWR | O_APPEND : O_RDONLY) | O_CLOEXEC)) {}

HeldOpen::~HeldOpen() { Close(); }

bool HeldOpen::Holding() const { return descriptor_ >= 0; }

bool HeldOpen::Append(const std::string& bytes) {
  // One write call; a partial write is not retried and returns false.
  return ::write(descriptor_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void HeldOpen::Close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}
#endif

}  // namespace kestrow::test
