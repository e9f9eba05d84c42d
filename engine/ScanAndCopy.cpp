// One pass over the cache folder: every listed file goes through the filter chain, and each file
// that passes is copied into the copy folder, counted and recorded in the ledger. A complete
// browser cache entry goes through as the file it holds, whether it has a file of its own or lives
// in a store of many entries.
#include "engine/ScanAndCopy.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/PictureProbe.h"
#include "engine/RunPreparation.h"
#include "engine/Summaries.h"
#include "engine/cache/CacheFinder.h"
#include "engine/cache/ChromiumSimpleEntry.h"
#include "engine/cache/EntryStores.h"
#include "engine/cache/KnownEntries.h"
#include "platform/AsciiText.h"
#include "platform/Paths.h"

namespace kestrow::engine {
namespace {

// Where no lease vouched for the open, a file the browser still writes looks free; one that held
// still since the previous pass is taken as finished, and the copy itself fails should it change
// after all.
bool IsKnownToBeFree(RunState& state, const std::string& name,
                     const platform::ExclusiveMeasure& measured) {
  return measured.Vouched || state.UnvouchedFiles.HeldStill(name, measured.Version);
}

bool IsBetweenLimits(const RunState& state, std::int64_t size) {
  return state.MinBytes <= size && size <= state.MaxBytes;
}

// What counts is the size of the body the copy will hold.
bool IsBodyWithinSizeLimits(const RunState& state, const BodySource& body, KnownCacheFile& entry,
                            std::int64_t& size) {
  const std::optional<std::int64_t> bodySize = CopySizeOf(body, entry, state.MaxBytes);
  size = bodySize.value_or(0);
  return bodySize && IsBetweenLimits(state, size);
}

// The exclusive open keeps out an entry the browser is still writing, as it does a plain file,
// and the entry must still be as it was read; so must the file of its ranges, when it has one.
bool IsEntryFileWithinSizeLimits(RunState& state, const platform::FileSystem& files,
                                 const platform::OpenedFolder& folder, const std::string& fileName,
                                 const std::string& path,
                                 const std::optional<platform::ExclusiveMeasure>& measured,
                                 KnownCacheFile& entry, std::int64_t& size) {
  size = 0;
  if (!measured || measured->Version != entry.Version ||
      !IsKnownToBeFree(state, fileName, *measured))
    return false;
  if (entry.Entry.HeldInRanges) {
    const std::string rangesName = ChromiumRangesFileOf(fileName);
    const auto ranges = folder.ExclusiveFileSize(rangesName);
    if (!ranges || ranges->Version != entry.RangesVersion ||
        !IsKnownToBeFree(state, rangesName, *ranges))
      return false;
  }
  return IsBodyWithinSizeLimits(state, BodyAt(files, path, entry.Entry), entry, size);
}

// The probe reads the body where it starts in the entry file; a coded body, a body inside a
// store and one joined from ranges, on the start of the body as the copy holds it.
bool IsEntryWithinPictureLimits(const CopySettings& settings, const platform::FileSystem& files,
                                const EntryStore* store, const std::string& name,
                                const std::string& path, const KnownCacheFile& entry) {
  if (entry.Stored)
    return IsWithinPictureLimits(settings, name, BodyInStore(*store, *entry.Stored), entry.Coding);
  if (entry.Coding != ContentCoding::Identity || entry.Entry.HeldInRanges)
    return IsWithinPictureLimits(settings, name, BodyAt(files, path, entry.Entry), entry.Coding);
  return IsWithinPictureLimits(settings, files, name,
                               PictureSource{path, entry.Entry.BodyOffset, entry.Entry.BodyLength});
}

// One thing the pass may copy: a listed file of the cache folder (plain, or an entry in a file of
// its own) or an entry of the folder's store.
struct Candidate {
  const CacheItem& Item;
  std::string Stamp;
  std::string Path;  // of the listed file; empty for an entry of a store
};

// A cache file that could not be opened at all may be one this user may not read: no later pass
// reads it either, so it is a copy that failed.
void CountIfMayNotRead(const platform::FileSystem& files, const std::string& path,
                       CopyFailureCounts& failures) {
  if (!files.MayRead(path)) ++failures.NoReadPermission;
}

// Takes bytes as long as they are the next bytes of a file from its start.
class SameBytesSink final : public platform::ByteSink {
 public:
  explicit SameBytesSink(const platform::SharedReadFile& file) : file_(file) {}

  bool Write(const unsigned char* bytes, std::size_t count) override {
    held_.resize(count);
    for (std::size_t done = 0; done < count;) {
      const std::optional<std::size_t> got =
          file_.ReadAt(matched_ + static_cast<std::int64_t>(done), held_.data() + done,
                       count - done);
      if (!got || *got == 0) return false;
      done += *got;
    }
    if (!std::equal(bytes, bytes + count, held_.begin())) return false;
    matched_ += static_cast<std::int64_t>(count);
    return true;
  }

  std::int64_t Matched() const { return matched_; }

 private:
  const platform::SharedReadFile& file_;
  std::vector<unsigned char> held_;
  std::int64_t matched_ = 0;
};

// The browser rewrites an entry whose body did not change: a revalidation stores the answer's new
// headers, and the browser keeps its own bookkeeping in the entry. So a newer entry is a newer body
// only when its copy, of `size` bytes, holds other bytes than its body decoded.
bool CopyHoldsTheBody(const platform::FileSystem& files, const EntryStore* store,
                      const Candidate& candidate, const std::string& copyPath,
                      std::int64_t size) {
  const std::unique_ptr<platform::SharedReadFile> copy = files.OpenSharedRead(copyPath);
  if (!copy || copy->Size() != size) return false;
  const KnownCacheFile& entry = *candidate.Item.Entry;
  SameBytesSink same(*copy);
  const BodySource body = entry.Stored ? BodyInStore(*store, *entry.Stored)
                                       : BodyAt(files, candidate.Path, entry.Entry);
  return WriteEntryBody(body, entry, same) && same.Matched() == size;
}

// The size filter, on whichever kind of candidate.
bool PassesSizeFilter(RunState& state, const platform::FileSystem& files,
                      const platform::OpenedFolder& folder, const EntryStore* store,
                      const Candidate& candidate, std::int64_t& size,
                      CopyFailureCounts& failures) {
  KnownCacheFile* entry = candidate.Item.Entry;
  if (candidate.Item.File == nullptr)
    return IsBodyWithinSizeLimits(state, BodyInStore(*store, *entry->Stored), *entry, size);
  const std::string& fileName = candidate.Item.File->Name;
  const std::optional<platform::ExclusiveMeasure> measured = folder.ExclusiveFileSize(fileName);
  if (!measured) CountIfMayNotRead(files, candidate.Path, failures);
  if (entry == nullptr) return IsWithinSizeLimits(state, fileName, measured, size);
  return IsEntryFileWithinSizeLimits(state, files, folder, fileName, candidate.Path, measured,
                                     *entry, size);
}

bool PassesPictureFilter(const CopySettings& settings, const platform::FileSystem& files,
                         const EntryStore* store, const Candidate& candidate) {
  const std::string& name = *candidate.Item.Name;
  if (candidate.Item.Entry == nullptr)
    return IsWithinPictureLimits(settings, files, name, WholeFile(candidate.Path));
  return IsEntryWithinPictureLimits(settings, files, store, name, candidate.Path,
                                    *candidate.Item.Entry);
}

// Hands the copy to the pass's batch, which tells `done` its result. An entry's copy records its
// origin. An entry held in ranges is copied against its own file, which must hold still, but
// its body is joined from the ranges file.
void CopyCandidate(platform::CopyBatch& batch, const platform::FileSystem& files,
                   const EntryStore* store, const Candidate& candidate,
                   const std::string& destination, platform::CopyBatch::Done done) {
  const KnownCacheFile* entry = candidate.Item.Entry;
  if (entry == nullptr) return batch.CopyReplacing(candidate.Path, destination, std::move(done));
  if (entry->Stored) {
    return batch.WriteNewReplacing(
        destination, entry->Origin, entry->Stored->LastWriteNs,
        [&](platform::ByteSink& target) {
          return WriteEntryBody(BodyInStore(*store, *entry->Stored), *entry, target);
        },
        std::move(done));
  }
  batch.WriteReplacing(
      candidate.Path, destination, entry->Origin,
      [entry, &files, &candidate](const platform::SharedReadFile& source,
                                  platform::ByteSink& target) {
        return WriteEntryBody(entry->Entry.HeldInRanges ? BodyAt(files, candidate.Path, entry->Entry)
                                                        : BodyInFile(source, entry->Entry),
                              *entry, target);
      },
      std::move(done));
}

// The copies of one pass: the batch whose data goes to disk together, the names it holds and has
// not yet named (upper-cased, as a folder that ignores letter case would take them), and what
// failed; and what the copy folder allows names: the bytes it leaves a name, and whether it keeps
// each copy's origin (asked once a browser entry needs its name). The batch goes first, telling
// the copies it still holds.
struct PassCopies {
  std::unordered_set<std::string> Pending;
  PassFailures Failed;
  std::size_t NameRoom = SIZE_MAX;
  std::optional<bool> KeepsOrigins;
  std::unique_ptr<platform::CopyBatch> Batch;
};

// Names a copy that waits in the batch under `name`, so that the copy folder shows it.
void SettlePending(PassCopies& copies, const std::string& name) {
  if (copies.Pending.contains(platform::UpperCaseAscii(name))) copies.Batch->Finish();
}

// Whose a name of the copy folder is, for an entry of `origin`: free, its own, or another's (a
// file of another origin, or of none: the user's, or an earlier copy that records nothing).
enum class NameHolder { Nobody, Entry, Other };

NameHolder HolderOf(const platform::FileSystem& files, const std::string& folder,
                    const std::string& name, const std::string& origin, PassCopies& copies) {
  SettlePending(copies, name);
  const platform::FileOrigin found = files.OriginOf(platform::JoinPath(folder, name));
  if (!found.Exists) return NameHolder::Nobody;
  return found.Url == origin ? NameHolder::Entry : NameHolder::Other;
}

// The name an entry's copy has in the copy folder, so that each URL has one copy of its own across
// passes, runs and restarts, and never replaces a file of another origin. Where the folder keeps
// origins, the entry has three names: the one it wants, that name with its URL's tag, and with a
// second tag. The first that holds the entry's own copy is its name, wherever an earlier pass
// found room; else the first that is free (the wanted name only when no other entry of the pass
// wants it too, as then all take their tags); nothing when all three are another's, which takes a
// coincidence of tags. Where the folder keeps no origin (FAT, some network shares), none can be
// told apart: the entry's copy always takes its URL's tag, which no other URL's copy takes, so a
// file there under that name is this URL's copy.
std::optional<std::string> OwnCopyName(const platform::FileSystem& files, const std::string& folder,
                                       const KnownCacheFile& entry, PassCopies& copies) {
  std::string tagged = TaggedName(entry.Name, entry.Url, copies.NameRoom);
  if (!copies.KeepsOrigins) copies.KeepsOrigins = files.KeepsOrigins(folder);
  if (!*copies.KeepsOrigins) return tagged;
  std::string wanted = FittedName(entry.Name, copies.NameRoom);
  const bool wantedByOthers = entry.CopyName != wanted;
  const std::array<std::string, 3> names = {
      std::move(wanted), std::move(tagged),
      SecondTaggedName(entry.Name, entry.Url, copies.NameRoom)};
  std::optional<std::size_t> firstFree;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const NameHolder holder = HolderOf(files, folder, names[i], entry.Origin, copies);
    if (holder == NameHolder::Entry) return names[i];
    if (holder == NameHolder::Nobody && !firstFree && !(i == 0 && wantedByOthers)) firstFree = i;
  }
  if (!firstFree) return std::nullopt;
  return names[*firstFree];
}

// A listed file's stamp is its listed time's; an entry of a store takes the time its record gives.
std::string StampOf(const platform::FileSystem& files, const CacheItem& item) {
  if (item.File != nullptr) return StampText(item.File->LastWrite);
  return StampText(files.StampTimeOf(item.Entry->Stored->LastWriteNs));
}

// The chain stops at the first filter that fails, so a file turned away early is never opened. A
// file whose ledger entry stands fails the already-copied filter whatever its size, so the ledger
// is asked before the size filter opens the file; what it said is acted on in the filter's place.
// A copy is counted and recorded once it has its name; one that failed leaves no trace but its
// count by cause, so with no ledger entry the next pass tries the file again, once there is room
// for it. An entry newer than its copy's ledger entry replaces the copy only when its body differs
// from what the copy holds. A name that waits in the batch is named before the ledger is asked about it again. An
// entry's copy takes the name that is its URL's in the copy folder; the ledger speaks of that name.
void CopyIfWanted(const CopySettings& settings, RunState& state, const platform::FileSystem& files,
                  const std::string& folder, const platform::OpenedFolder& opened,
                  const EntryStore* store, const CacheItem& item, PassCopies& copies) {
  if (item.Name == nullptr) {
    // bookkeeping, or an entry not finished or not worth a file, or not to be opened
    if (item.Unopened) CountIfMayNotRead(files, platform::JoinPath(folder, item.File->Name),
                                         copies.Failed.Counts);
    if (item.Unreadable) ++copies.Failed.Counts.Unreadable;
    return;
  }
  const Candidate candidate{
      item, StampOf(files, item),
      item.File != nullptr ? platform::JoinPath(folder, item.File->Name) : std::string()};
  if (!IsNewEnough(settings, state, candidate.Stamp) ||
      !HasWantedExtension(settings, state, *item.Name))
    return;
  std::optional<std::string> ownName;
  if (item.Entry != nullptr) {
    ownName = OwnCopyName(files, settings.CopyFolder, *item.Entry, copies);
    if (!ownName) return;
  } else {
    SettlePending(copies, *item.Name);
  }
  const std::string& name = ownName ? *ownName : *item.Name;
  const LedgerVerdict verdict = JudgeByLedger(settings, state, name, candidate.Stamp);
  if (verdict.AlreadyCopied) return;
  // The user may remove or restore the copy folder at any moment, so each file asks afresh; a file
  // turned away before does nothing either way.
  if (!files.FolderExists(settings.CopyFolder)) {
    state.CopyFolderMissed = true;
    return;
  }
  std::int64_t size = 0;
  if (!PassesSizeFilter(state, files, opened, store, candidate, size, copies.Failed.Counts) ||
      IsAlreadyCopied(state, verdict))
    return;
  if (verdict.Superseded && item.Entry != nullptr &&
      CopyHoldsTheBody(files, store, candidate, platform::JoinPath(settings.CopyFolder, name),
                       size)) {
    // Known as copied from the entry as it stands now, so that its next pass compares nothing.
    state.CopiedLedger->Add(name, candidate.Stamp);
    return;
  }
  if (!PassesPictureFilter(settings, files, store, candidate)) return;
  copies.Pending.insert(platform::UpperCaseAscii(name));
  state.CopyRoom.Copy(
      files, settings.CopyFolder, name, size,
      [&](platform::CopyBatch::Done done) {
        CopyCandidate(*copies.Batch, files, store, candidate,
                      platform::JoinPath(settings.CopyFolder, name), std::move(done));
      },
      [&state, &copies, name, stamp = candidate.Stamp, size,
       source = candidate.Path.empty() ? folder : candidate.Path](platform::CopyResult copied) {
        copies.Pending.erase(platform::UpperCaseAscii(name));
        copies.Failed.Counts.Count(copied.Failure);
        if (!copied) {
          copies.Failed.FailedCopySources.push_back(source);
          return;
        }
        ++state.CopiedCount;
        state.CopiedBytes += size;
        state.CopiedLedger->Add(name, stamp);
      });
}

// One folder the pass lists: the cache folder itself, or a browser cache's entries folder below
// it, with the store of many entries it is, if it is one.
struct ListedFolder {
  std::string Path;
  std::unique_ptr<platform::OpenedFolder> Opened;
  std::vector<platform::ListedFile> Listing;
  std::unique_ptr<EntryStore> Store;
};

ListedFolder ListFolder(const platform::FileSystem& files, const std::string& path) {
  ListedFolder listed{path, files.OpenFolder(path), {}, nullptr};
  listed.Listing = listed.Opened->ListNormalFiles();
  return listed;
}

// What a pass reads of the cache folder: the folders it lists, and what the status line says of
// the folder when it holds no browser cache where one was looked for.
struct ListedCaches {
  std::vector<ListedFolder> Folders;
  FolderNote Note = FolderNote::None;
};

bool HoldsBrowserCacheFile(const std::vector<platform::ListedFile>& listing) {
  return std::any_of(listing.begin(), listing.end(), [](const platform::ListedFile& file) {
    return HasBrowserCacheName(file.Name);
  });
}

// A folder of nothing but folders, none a cache, holds nothing a browser keeps. An empty folder is
// an empty cache.
FolderNote NoteOnFolder(const platform::FileSystem& files, const std::string& folder,
                        const std::vector<platform::ListedFile>& listing) {
  if (listing.empty() && !files.ListSubfolders(folder).empty()) return FolderNote::NoBrowserCache;
  return FolderNote::None;
}

// A cache folder that holds no browser cache file of its own may be a browser's profile folder,
// its folder of profiles, or a folder where several browsers keep theirs (the user's cache home):
// it is read as every cache a browser keeps below it, and as nothing else.
ListedCaches ListCacheFolder(const platform::FileSystem& files, const std::string& cacheFolder) {
  ListedCaches listed;
  ListedFolder own = ListFolder(files, EntriesFolderOf(files, cacheFolder));
  if (HoldsBrowserCacheFile(own.Listing)) {
    listed.Folders.push_back(std::move(own));
    return listed;
  }
  const std::vector<std::string> below = BrowserCachesWithin(files, cacheFolder);
  if (below.empty()) {
    listed.Note = NoteOnFolder(files, cacheFolder, own.Listing);
    listed.Folders.push_back(std::move(own));
  }
  for (const std::string& cache : below)
    listed.Folders.push_back(ListFolder(files, EntriesFolderOf(files, cache)));
  return listed;
}

std::vector<std::string> PathsOf(const std::vector<ListedFolder>& folders) {
  std::vector<std::string> paths;
  paths.reserve(folders.size());
  for (const ListedFolder& folder : folders) paths.push_back(folder.Path);
  return paths;
}

// Every item of every listed folder goes through the filters; gives how many there were.
std::int32_t CopyWhatIsWanted(const CopySettings& settings, RunState& state,
                              const platform::FileSystem& files,
                              std::vector<ListedFolder>& folders, PassCopies& copies) {
  std::vector<ListedCache> caches;
  caches.reserve(folders.size());
  for (ListedFolder& folder : folders) {
    folder.Store = OpenEntryStore(files, folder.Path, folder.Listing);
    caches.push_back(ListedCache{folder.Path, &folder.Listing, folder.Store.get()});
  }
  const std::vector<std::vector<CacheItem>> items =
      state.CacheEntries.Survey(files, caches, copies.NameRoom);
  copies.Failed.Counts.Unreadable += state.CacheEntries.UnreadStoreParts();
  std::int32_t listedCount = 0;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const ListedFolder& folder = folders[i];
    for (const CacheItem& item : items[i]) {
      ++listedCount;
      CopyIfWanted(settings, state, files, folder.Path, *folder.Opened, folder.Store.get(), item,
                   copies);
    }
  }
  return listedCount;
}

bool ListsAnything(const std::vector<ListedFolder>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [](const ListedFolder& folder) { return !folder.Listing.empty(); });
}

}  // namespace

bool IsNewEnough(const CopySettings& settings, const RunState& state,
                 const std::string& fileStamp) {
  return settings.OldCacheCopy || fileStamp >= state.RunStamp;
}

bool HasWantedExtension(const CopySettings& settings, const RunState& state,
                        const std::string& name) {
  if (settings.ExtendAll) return true;
  const Extensions& wanted = *state.ExtensionList;
  return std::find(wanted.begin(), wanted.end(),
                   platform::UpperCaseAscii(platform::ExtensionOf(name))) != wanted.end();
}

bool IsWithinSizeLimits(RunState& state, const std::string& name,
                        const std::optional<platform::ExclusiveMeasure>& measured,
                        std::int64_t& size) {
  // The exclusive open fails while the browser still writes the file; a later pass retries it.
  size = measured ? measured->Version.Size : 0;
  return measured && IsKnownToBeFree(state, name, *measured) && IsBetweenLimits(state, size);
}

LedgerVerdict JudgeByLedger(const CopySettings& settings, const RunState& state,
                            const std::string& name, const std::string& fileStamp) {
  const std::optional<Ledger::Match> recorded = state.CopiedLedger->Find(name);
  if (!recorded) return {};
  // The entry stands unless NewOverWrite lets a newer file replace its copy.
  if (!settings.NewOverWrite || fileStamp <= recorded->Stamp) return {true, std::nullopt};
  return {false, recorded};
}

bool IsAlreadyCopied(RunState& state, const LedgerVerdict& verdict) {
  if (verdict.AlreadyCopied) return true;
  if (verdict.Superseded) state.CopiedLedger->Remove(*verdict.Superseded);
  return false;
}

PassFailures ScanAndCopy(const CopySettings& settings, RunState& state,
                         const PassServices& services) {
  std::int32_t listedCount = 0;
  PassCopies copies{{},
                    {},
                    platform::NameRoomIn(settings.CopyFolder),
                    std::nullopt,
                    services.Files.StartCopies()};
  FollowCopyFolder(settings, state, services.Files);
  // What a copy killed part-way left in the copy folder holds its room no longer than one pass.
  services.Files.ClearStaleTemporaries(settings.CopyFolder);
  ListedCaches listed = ListCacheFolder(services.Files, settings.CacheFolder);
  if (ListsAnything(listed.Folders)) {
    services.Observer.ShowCopyingPicture();
    listedCount = CopyWhatIsWanted(settings, state, services.Files, listed.Folders, copies);
    copies.Batch->Finish();
    services.Observer.EnableAccessTimer();
  }
  state.UnvouchedFiles.EndPass();
  const Summaries summaries =
      BuildSummaries(settings, state, services.Files, services.Separators, PathsOf(listed.Folders),
                     listedCount, copies.Failed.Counts, listed.Note);
  services.Observer.ShowSummaries(summaries.StatusLine, summaries.TrayHint);
  return std::move(copies.Failed);
}

}  // namespace kestrow::engine
