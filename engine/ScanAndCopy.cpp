// One pass over the cache folder: every listed file goes through the filter chain, and each file
// that passes is copied into the copy folder, counted and recorded in the ledger. A complete
// browser cache entry goes through as the file it holds.
#include "engine/ScanAndCopy.h"

#include <algorithm>
#include <optional>

#include "engine/PictureProbe.h"
#include "engine/RunPreparation.h"
#include "engine/Summaries.h"

namespace kestrow::engine {
namespace {

// The size the file will have in the copy folder, compared with the limits.
bool IsMeasuredWithinLimits(const CopySettings& settings, std::optional<std::int64_t> measured,
                            std::int64_t& size) {
  size = measured.value_or(0);
  return measured && settings.MinBytes <= size && size <= settings.MaxBytes;
}

// The exclusive open keeps out an entry the browser is still writing, as it does a plain file;
// what counts is the size of the body the copy will hold.
bool IsEntryWithinSizeLimits(const CopySettings& settings, const platform::FileSystem& files,
                             const std::string& path, KnownCacheFile& entry, std::int64_t& size) {
  size = 0;
  const std::optional<std::int64_t> fileSize = files.ExclusiveFileSize(path);
  if (fileSize != entry.Identity.Size) return false;
  return IsMeasuredWithinLimits(settings, CopySizeOf(files, path, entry, settings.MaxBytes), size);
}

// The probe reads the body where it starts in the entry; a coded body is not measured.
bool IsEntryWithinPictureLimits(const CopySettings& settings, const platform::FileSystem& files,
                                const std::string& name, const std::string& path,
                                const KnownCacheFile& entry) {
  if (entry.Coding != ContentCoding::Identity) return true;
  return IsWithinPictureLimits(settings, files, name,
                               PictureSource{path, entry.Entry.BodyOffset, entry.Entry.BodyLength});
}

// The chain stops at the first filter that fails, so a file turned away early is never opened.
// An entry goes through it under the name its copy takes, with the size of its body.
bool PassesFilters(CopySettings& settings, const platform::FileSystem& files,
                   const std::string& path, const CacheItem& item, const std::string& stamp,
                   std::int64_t& size) {
  const std::string& name = *item.Name;
  if (!IsNewEnough(settings, stamp) || !HasWantedExtension(settings, name)) return false;
  const bool sized =
      item.Entry != nullptr
          ? IsEntryWithinSizeLimits(settings, files, path, *item.Entry, size)
          : IsMeasuredWithinLimits(settings, files.ExclusiveFileSize(path), size);
  if (!sized || IsAlreadyCopied(settings, name, stamp)) return false;
  return item.Entry != nullptr
             ? IsEntryWithinPictureLimits(settings, files, name, path, *item.Entry)
             : IsWithinPictureLimits(settings, files, name, WholeFile(path));
}

bool CopyItem(const platform::FileSystem& files, const std::string& path, const CacheItem& item,
              const std::string& destination) {
  if (item.Entry == nullptr) return files.CopyReplacing(path, destination);
  const KnownCacheFile& entry = *item.Entry;
  return files.WriteReplacing(path, destination,
                              [&entry](const platform::SharedReadFile& source,
                                       platform::ByteSink& target) {
                                return WriteEntryBody(source, entry, target);
                              });
}

// A failed copy leaves no trace, so with no ledger entry the next pass tries the file again.
void CopyIfWanted(CopySettings& settings, const platform::FileSystem& files,
                  const std::string& folder, const platform::ListedFile& file,
                  const CacheItem& item) {
  if (item.Name == nullptr) return;  // bookkeeping, or an entry not finished or not worth a file
  const std::string stamp = StampText(file.LastWrite);
  const std::string path = JoinPath(folder, file.Name);
  std::int64_t size = 0;
  if (!PassesFilters(settings, files, path, item, stamp, size)) return;
  if (!CopyItem(files, path, item, JoinPath(settings.CopyFolder, *item.Name))) return;
  ++settings.CopiedCount;
  settings.CopiedBytes += size;
  settings.CopiedLedger->Add(*item.Name, stamp);
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

std::string ExtensionOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool IsNewEnough(const CopySettings& settings, const std::string& fileStamp) {
  return settings.OldCacheCopy || fileStamp >= settings.RunStamp;
}

bool HasWantedExtension(const CopySettings& settings, const std::string& name) {
  if (settings.ExtendAll) return true;
  const Extensions& wanted = *settings.ExtensionList;
  return std::find(wanted.begin(), wanted.end(), UpperCaseAscii(ExtensionOf(name))) !=
         wanted.end();
}

bool IsWithinSizeLimits(const CopySettings& settings, const platform::FileSystem& files,
                        const std::string& name, std::int64_t& size) {
  // The exclusive open fails while the browser still writes the file; a later pass retries it.
  return IsMeasuredWithinLimits(
      settings, files.ExclusiveFileSize(JoinPath(settings.CacheFolder, name)), size);
}

bool IsAlreadyCopied(CopySettings& settings, const std::string& name,
                     const std::string& fileStamp) {
  Ledger& ledger = *settings.CopiedLedger;
  const std::optional<std::string_view> recordedStamp = ledger.StampOf(name);
  if (!recordedStamp) return false;
  if (settings.NewOverWrite && fileStamp > *recordedStamp) {
    ledger.Remove(name);
    return false;
  }
  return true;
}

void ScanAndCopy(CopySettings& settings, const PassServices& services) {
  std::int32_t listedCount = 0;
  const std::string folder = EntriesFolderOf(services.Files, settings.CacheFolder);
  const std::vector<platform::ListedFile> listing = services.Files.ListNormalFiles(folder);
  if (!listing.empty()) {
    services.Observer.ShowCopyingPicture();
    const std::vector<CacheItem> items =
        settings.CacheEntries.Survey(services.Files, folder, listing);
    for (std::size_t i = 0; i < listing.size(); ++i) {
      ++listedCount;
      // The user may remove or restore the copy folder at any moment, so each file asks afresh.
      if (services.Files.FolderExists(settings.CopyFolder))
        CopyIfWanted(settings, services.Files, folder, listing[i], items[i]);
    }
    services.Observer.EnableAccessTimer();
  }
  const Summaries summaries =
      BuildSummaries(settings, services.Files, services.Separators, listedCount);
  services.Observer.ShowSummaries(summaries.StatusLine, summaries.TrayHint);
}

}  // namespace kestrow::engine
