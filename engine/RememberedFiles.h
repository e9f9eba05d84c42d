// A file system that remembers what passes learned of the folders they looked in (listings, each
// file's exclusive measure, subfolders, which folders exist) and looks again only at the names a
// change watch reported since. The pass goes through it unchanged, so every rule of the pass holds
// as it does over the real folders.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ChangeWatch.h"
#include "platform/FileSystem.h"

namespace kestrow::engine {

class RememberedFiles final : public platform::FileSystem {
 public:
  RememberedFiles(const platform::FileSystem& base, platform::ChangeWatch& watch);

  // Forgets everything and stops watching: the next pass looks at everything, and watches anew
  // what it looks at.
  void ForgetAll();

  // Takes in what the watch reported since it was last read, for the next pass to look at.
  // `passJustEnded`: the pass that has just ended opened files itself, and the opens and closes
  // without a write that it caused are its own, not news; any other change, of those files too, is
  // looked at by the next pass.
  void TakeChanges(bool passJustEnded);

  // The file or folder at `path` is looked at again by the next pass, as if the watch had
  // reported a change to it.
  void LookAgain(const std::string& path) const;

  // Where opens and closes go unreported, a file last found held by another program is measured
  // again by the next SettleAccesses.
  void RecheckHeldFiles();

  // Files that others only opened or closed since they were measured are measured again; those
  // whose measure changed (held now, or free again) are looked at by the next pass, the others
  // are as remembered. A program that reads the files without our file system (SQLite reading a
  // store) is such an other.
  void SettleAccesses();

  // What is remembered cannot stand for a look at the folders: a reported change meant that nothing
  // could be trusted, or a folder the pass looked in could not be watched.
  bool NeedsEverything() const { return everything_ || untrusted_; }

  // Nothing waits to be looked at again: a pass now would learn nothing it does not remember.
  bool Steady() const;

  std::vector<platform::ListedFile> ListNormalFiles(const std::string& folder) const override;
  std::unique_ptr<platform::OpenedFolder> OpenFolder(const std::string& folder) const override;
  std::vector<std::string> ListSubfolders(const std::string& folder) const override;
  bool FolderExists(const std::string& path) const override;
  std::optional<platform::FolderIdentity> FolderIdentityOf(const std::string& path) const override;
  std::optional<platform::ExclusiveMeasure> ExclusiveFileSize(
      const std::string& path) const override;
  std::int64_t ExclusiveSizeTotal(const std::string& folder) const override;
  platform::CopyResult CopyReplacing(const std::string& from,
                                     const std::string& to) const override;
  platform::CopyResult WriteReplacing(const std::string& from, const std::string& to,
                                      const std::string& origin,
                                      const platform::FillFromSource& fill) const override;
  platform::CopyResult WriteNewReplacing(const std::string& to, const std::string& origin,
                                         std::int64_t lastWriteNs,
                                         const platform::FillTarget& fill) const override;
  bool KeepsOrigins(const std::string& folder) const override;
  platform::FileOrigin OriginOf(const std::string& path) const override;
  std::unique_ptr<platform::CopyBatch> StartCopies() const override;
  std::optional<std::int64_t> FreeSpace(const std::string& folder) const override;
  void ClearStaleTemporaries(const std::string& folder) const override;
  platform::LocalDateTime StampTimeOf(std::int64_t lastWriteNs) const override;
  std::unique_ptr<platform::SharedReadFile> OpenSharedRead(const std::string& path) const override;
  bool MayRead(const std::string& path) const override;

 private:
  class Folder;
  class Batch;

  // What a file's exclusive open found: nothing while it was held elsewhere.
  using Measure = std::optional<platform::ExclusiveMeasure>;

  // The places of a folder's listed files, found by their names in the listing itself, so that
  // each name is held once.
  struct ByName {
    using is_transparent = void;
    const std::vector<platform::ListedFile>* Listing;
    std::size_t operator()(std::string_view name) const noexcept;
    std::size_t operator()(std::uint32_t place) const noexcept;
    bool operator()(std::uint32_t a, std::uint32_t b) const noexcept;
    bool operator()(std::string_view name, std::uint32_t place) const noexcept;
    bool operator()(std::uint32_t place, std::string_view name) const noexcept;
  };
  using Places = std::unordered_set<std::uint32_t, ByName, ByName>;

  // What a pass learned of a listed file: its measure once taken, and whether the pass opened it
  // itself since it last ended.
  struct Learned {
    std::optional<Measure> Measured;
    bool Touched = false;
  };

  struct FolderState {
    FolderState() : Places(0, ByName{&Listing}, ByName{&Listing}) {}
    FolderState(const FolderState&) = delete;  // Places looks into Listing
    FolderState& operator=(const FolderState&) = delete;

    bool Listed = false;
    std::vector<platform::ListedFile> Listing;
    // Beside each listed file, what the pass learned of it.
    std::vector<Learned> ListedFiles;
    RememberedFiles::Places Places;
    // What was learned of names not listed.
    std::unordered_map<std::string, Measure> OtherMeasures;
    std::unordered_set<std::string> OtherTouched;
    bool AnyTouched = false;
    // Once listed: the sizes of the listed files measured, summed, and the listed names that may
    // have no measure yet, so that the folder's total follows its changes.
    std::int64_t MeasuredBytes = 0;
    std::vector<std::string> Unmeasured;
    std::optional<std::vector<std::string>> Subfolders;
    std::unordered_set<std::string> Missing;  // names FolderExists found no folder under
    bool TemporariesCleared = false;
    std::unordered_set<std::string> Changed;  // names to look at again
    std::unordered_set<std::string> Noticed;  // names changed during a pass, for the next one
    std::unordered_set<std::string> Accessed;  // names only opened or closed by others

    // The place of a listed name.
    std::optional<std::size_t> PlaceOf(std::string_view name) const;
    // The measure remembered of `name`, or nothing when it has none.
    const Measure* MeasureOf(const std::string& name) const;
    void Remember(const std::string& name, const Measure& measure);
    // Forgets the measure of `name`, and its bytes in the folder's total.
    void ForgetMeasure(const std::string& name);
    // The pass opened `name` itself.
    void Touch(const std::string& name);
    bool WasTouched(const std::string& name) const;
    void ForgetTouches();
    // Drops the listed files at `places`, with what was learned of them.
    void Drop(const std::vector<std::size_t>& places);
    // Finds every listed file at its place again.
    void PlaceAll();
  };

  // The folder's state, watched, with its changed names looked at again.
  FolderState& Fresh(const std::string& folder) const;
  void EnsureListed(const std::string& folder, FolderState& state) const;
  std::optional<platform::ExclusiveMeasure> MeasureIn(const std::string& folder,
                                                      const std::string& name) const;
  const platform::OpenedFolder& BaseFolder(const std::string& folder) const;
  // The pass opened `path` itself.
  void Touched(const std::string& path) const;
  // `path` was written by the pass: its folder's next look measures it again.
  void Written(const std::string& path) const;
  void Trust(platform::WatchState state) const;
  // The pass opened another file itself. Each open is reported to the watch, whose queue holds
  // some thousands of events: the pass reads it as it goes, so that its own opens never overflow
  // it.
  void Opened() const;
  // Reads the watch: what changed is noticed for the next pass, but for the pass's own opens and
  // closes without a write.
  void Drain() const;
  // What was noticed is looked at by the next pass.
  void TakeNoticed();
  // The files the pass opened are taken as opened by others again.
  void ForgetTouches();

  const platform::FileSystem& base_;
  platform::ChangeWatch& watch_;
  mutable std::unordered_map<std::string, FolderState> folders_;
  mutable std::unordered_set<std::string> existing_;  // folders found to exist, each watched
  // The real folders the pass has opened, kept until it ends.
  mutable std::unordered_map<std::string, std::unique_ptr<platform::OpenedFolder>> opened_;
  mutable std::size_t opensSinceDrain_ = 0;
  mutable bool everything_ = false;
  mutable bool untrusted_ = false;
};

}  // namespace kestrow::engine
