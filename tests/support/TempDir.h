// A fresh folder under the system's temporary folder, removed with everything in it at the end of
// the test, plus small helpers to lay real files into it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace kestrow::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() and name joined as the program joins them: with "\\" on Windows.
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

// Writes `bytes` to `path`, replacing it.
void WriteFile(const std::string& path, const std::string& bytes);
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);
// Writes `bytes` to `path` as a hidden file: the name should begin with "." for POSIX, and on
// Windows the file also gets the hidden attribute.
void WriteHiddenFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// `path` with every "\\" made "/" on Windows, where both separate, so that paths the program joined
// compare with paths a test spelled; on POSIX "\\" is a name's own character and stays.
std::string Slashed(std::string path);
bool FileExists(const std::string& path);
// Sets the last-write time (seconds since the epoch, UTC).
void SetLastWrite(const std::string& path, std::time_t when);
std::time_t LastWrite(const std::string& path);
void MakeFolder(const std::string& path);
// Sets the size of the file at `path`; what it grows by reads as zeros, a hole where the file
// system keeps them.
void ResizeFile(const std::string& path, std::uint64_t size);
// Gives the file `from` the name `to`, replacing a file of that name, as a browser replaces an entry.
void Rename(const std::string& from, const std::string& to);
// Names of every entry of the folder, "." and ".." left out, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

// The file kept open by this process, for reading, or for reading and appending as a writer that
// is still filling it, sharing everything as a browser does, until Close() or the end of the object.
class HeldOpen {
 public:
  enum class Access { Read, Write };
  explicit HeldOpen(const std::string& path, Access access = Access::Read);
  ~HeldOpen();
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  // Whether the file could be opened.
  bool Holding() const;
  // Writes `bytes` at the file's end, as a writer opened for Write; false when they were not all
  // written.
  bool Append(const std::string& bytes);
  void Close();

 private:
#ifdef _WIN32
  void* handle_;
#else
  int descriptor_;
#endif
};

}  // namespace kestrow::test
