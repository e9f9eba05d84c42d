// One pass over the cache folder: every listed file goes through the filter chain, and each file
// that passes is copied into the copy folder, counted and recorded in the ledger. A complete
// browser cache entry goes through as the file it holds.
#include "engine/ScanAndCopy.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "engine/PictureProbe.h"
#include "engine/RunPreparation.h"
#include "engine/Summaries.h"
#include "platform/AsciiText.h"
#include "platform/Paths.h"

namespace kestrow::engine {
namespace {

// True while the ledger's entry for a file holds: the file is not newer, or NewOverWrite is off.
bool RecordStands(const CopySettings& settings, const std::string& fileStamp,
                  const Ledger::Match& recorded) {
  return !settings.NewOverWrite || fileStamp <= recorded.Stamp;
}

// Where no lease vouched for the open, a file the browser still writes looks free; one that held
// still since the previous pass is taken as finished, and the copy itself fails should it change
// after all.
bool IsKnownToBeFree(CopySettings& settings, const std::string& name,
                     const platform::ExclusiveMeasure& measured) {
  return measured.Vouched || settings.UnvouchedFiles.HeldStill(name, measured.Version);
}

bool IsBetweenLimits(const CopySettings& settings, std::int64_t size) {
  return settings.MinBytes <= size && size <= settings.MaxBytes;
}

// `measured` is the cache file `fileName` as its exclusive open found it.
bool IsFileWithinSizeLimits(CopySettings& settings, const std::string& fileName,
                            const std::optional<platform::ExclusiveMeasure>& measured,
                            std::int64_t& size) {
  // The exclusive open fails while the browser still writes the file; a later pass retries it.
  size = measured ? measured->Version.Size : 0;
  return measured && IsKnownToBeFree(settings, fileName, *measured) &&
         IsBetweenLimits(settings, size);
}

// The exclusive open keeps out an entry the browser is still writing, as it does a plain file,
// and the entry must still be as it was read; what counts is the size of the body the copy will
// hold.
bool IsEntryWithinSizeLimits(CopySettings& settings, const platform::FileSystem& files,
                             const std::string& fileName, const std::string& path,
                             const std::optional<platform::ExclusiveMeasure>& measured,
                             KnownCacheFile& entry, std::int64_t& size) {
  size = 0;
  if (!measured || measured->Version != entry.Version ||
      !IsKnownToBeFree(settings, fileName, *measured))
    return false;
  const std::optional<std::int64_t> bodySize =
      CopySizeOf(files, path, entry, settings.MaxBytes);
  size = bodySize.value_or(0);
  return bodySize && IsBetweenLimits(settings, size);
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
// An entry goes through it under the name its copy takes, with the size of its body. A file whose
// ledger entry stands fails the already-copied test whatever its size, so it is turned away before
// the size filter opens it; the ledger is searched once for both, and `recorded` keeps what it
// found for the rest of the chain.
bool PassesListingFilters(const CopySettings& settings, const std::string& name,
                          const std::string& stamp, std::optional<Ledger::Match>& recorded) {
  if (!IsNewEnough(settings, stamp) || !HasWantedExtension(settings, name)) return false;
  recorded = settings.CopiedLedger->Find(name);
  return !recorded || !RecordStands(settings, stamp, *recorded);
}

// The rest of the chain, on the file itself: the cache file `file` of `folder`, at `path`.
bool PassesFileFilters(CopySettings& settings, const platform::FileSystem& files,
                       const platform::OpenedFolder& folder, const platform::ListedFile& file,
                       const std::string& path, const CacheItem& item,
                       const std::optional<Ledger::Match>& recorded, std::int64_t& size) {
  // The user may remove or restore the copy folder at any moment, so each file asks afresh; a file
  // turned away before does nothing either way.
  if (!files.FolderExists(settings.CopyFolder)) return false;
  const std::optional<platform::ExclusiveMeasure> measured = folder.ExclusiveFileSize(file.Name);
  const bool sized =
      item.Entry != nullptr
          ? IsEntryWithinSizeLimits(settings, files, file.Name, path, measured, *item.Entry, size)
          : IsFileWithinSizeLimits(settings, file.Name, measured, size);
  if (!sized) return false;
  // Newer than its copy: the entry goes, as it always did.
  if (recorded) settings.CopiedLedger->Remove(*recorded);
  const std::string& name = *item.Name;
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
                  const std::string& folder, const platform::OpenedFolder& opened,
                  const platform::ListedFile& file, const CacheItem& item) {
  if (item.Name == nullptr) return;  // bookkeeping, or an entry not finished or not worth a file
  const std::string stamp = StampText(file.LastWrite);
  std::optional<Ledger::Match> recorded;
  if (!PassesListingFilters(settings, *item.Name, stamp, recorded)) return;
  const std::string path = platform::JoinPath(folder, file.Name);
  std::int64_t size = 0;
  if (!PassesFileFilters(settings, files, opened, file, path, item, recorded, size)) return;
  if (!CopyItem(files, path, item, platform::JoinPath(settings.CopyFolder, *item.Name))) return;
  ++settings.CopiedCount;
  settings.CopiedBytes += size;
  settings.CopiedLedger->Add(*item.Name, stamp);
}


}  // namespace

bool IsNewEnough(const CopySettings& settings, const std::string& fileStamp) {
  return settings.OldCacheCopy || fileStamp >= settings.RunStamp;
}

bool HasWantedExtension(const CopySettings& settings, const std::string& name) {
  if (settings.ExtendAll) return true;
  const Extensions& wanted = *settings.ExtensionList;
  return std::find(wanted.begin(), wanted.end(), platform::UpperCaseAscii(platform::ExtensionOf(name))) !=
         wanted.end();
}

bool IsWithinSizeLimits(CopySettings& settings, const platform::FileSystem& files,
                        const std::string& name, std::int64_t& size) {
  return IsFileWithinSizeLimits(settings, name,
                                files.ExclusiveFileSize(platform::JoinPath(settings.CacheFolder, name)), size);
}

bool IsAlreadyCopied(CopySettings& settings, const std::string& name,
                     const std::string& fileStamp) {
  Ledger& ledger = *settings.CopiedLedger;
  const std::optional<Ledger::Match> recorded = ledger.Find(name);
  if (!recorded) return false;
  if (RecordStands(settings, fileStamp, *recorded)) return true;
  ledger.Remove(*recorded);
  return false;
}

void ScanAndCopy(CopySettings& settings, const PassServices& services) {
  std::int32_t listedCount = 0;
  const std::string folder = EntriesFolderOf(services.Files, settings.CacheFolder);
  const std::unique_ptr<platform::OpenedFolder> opened = services.Files.OpenFolder(folder);
  const std::vector<platform::ListedFile> listing = opened->ListNormalFiles();
  if (!listing.empty()) {
    services.Observer.ShowCopyingPicture();
    const std::vector<CacheItem> items =
        settings.CacheEntries.Survey(services.Files, folder, listing);
    for (std::size_t i = 0; i < listing.size(); ++i) {
      ++listedCount;
      CopyIfWanted(settings, services.Files, folder, *opened, listing[i], items[i]);
    }
    services.Observer.EnableAccessTimer();
  }
  settings.UnvouchedFiles.EndPass();
  const Summaries summaries =
      BuildSummaries(settings, services.Files, services.Separators, listedCount);
  services.Observer.ShowSummaries(summaries.StatusLine, summaries.TrayHint);
}

}  // namespace kestrow::engine
