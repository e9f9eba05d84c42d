// libFuzzer entry for the SQL cache reader. The fuzzer's bytes are a cache's one database, sqldb0,
// written to a real file, since SQLite reads it by its path. Whatever the database holds (damaged
// pages, another schema, views or triggers meant to run forever), listing and counting must end,
// every listed entry must be sound, and a body given must be as long as its listing said.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "engine/cache/ChromiumSqlCache.h"
#include "platform/FileSystem.h"

namespace {

using namespace kestrow;

class CountingSink final : public platform::ByteSink {
 public:
  bool Write(const unsigned char*, std::size_t count) override {
    bytes += static_cast<std::int64_t>(count);
    return true;
  }
  std::int64_t bytes = 0;
};

// A folder of this process's own for the cache, made once and removed as the process exits.
const std::string& CacheFolder();

void RemoveCacheFolder() {
  ::unlink((CacheFolder() + "/sqldb0").c_str());
  ::rmdir(CacheFolder().c_str());
}

const std::string& CacheFolder() {
  static const std::string folder = [] {
    std::string pattern = "/tmp/kestrow-sql-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& folder = CacheFolder();
  // Registered after the folder's name was made, so that it runs before the name is destroyed.
  static const bool removedAtExit = std::atexit(RemoveCacheFolder) == 0;
  if (!removedAtExit) std::abort();
  std::ofstream(folder + "/sqldb0", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  static const std::unique_ptr<platform::FileSystem> files = platform::MakeSystemFileSystem();
  const engine::ChromiumSqlCache cache(*files, folder);
  if (const auto count = cache.CountEntries(); count && *count < 0) std::abort();
  const auto listing = cache.ListEntries();
  if (!listing || listing->UnreadParts < 0) return 0;
  for (const engine::StoredEntry& entry : listing->Entries) {
    if (entry.Id.empty() || entry.Entry.Url.empty() || entry.Entry.BodyLength <= 0)
      std::abort();
    CountingSink sink;
    if (cache.ReadBody(entry, sink) && sink.bytes != entry.Entry.BodyLength) std::abort();
  }
  return 0;
}
