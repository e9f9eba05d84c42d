// What the passes learned of their folders, kept while the change watch reports no change to it.
// A folder is watched before it is first looked at, so a change after the look is never missed.
#include "engine/RememberedFiles.h"

#include <algorithm>
#include <utility>

#include "platform/Paths.h"

namespace kestrow::engine {
namespace {

// One spelling per folder, so that every path through it finds the same state and watch.
std::string FolderKey(const std::string& folder) {
  // Trims trailing separators, but never into the first RootLength characters, so a folder written
  // with or without trailing separators gives one key.
  const std::size_t root = platform::RootLength(folder);
  std::size_t end = folder.size();
  while (end > root && platform::IsSeparator(folder[end - 1])) --end;
  return folder.substr(0, end);
}

struct PathParts {
  std::string Folder;
  std::string Name;
};

// Splits a path into its folder's key and its last name. For "a/b/c" the name is "c"; cutting its
// length from "a/b/c" leaves "a/b/", which FolderKey trims to "a/b". A bare name leaves an empty
// folder, which is taken as ".".
PathParts PartsOf(const std::string& path) {
  const std::string name = platform::LastNameOf(path);
  const std::string key = FolderKey(path);
  std::string folder = FolderKey(key.substr(0, key.size() - name.size()));
  return {folder.empty() ? std::string(".") : std::move(folder), name};
}

// A leading dot makes a name hidden, and a change to a hidden name makes ClearStaleTemporaries run
// in that folder again.
bool IsHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// An open and a close are two events; Linux queues 16384 by default.
constexpr std::size_t kOpensPerDrain = 2048;

}  // namespace

// A folder as the pass opens it, answered from what is remembered.
class RememberedFiles::Folder final : public platform::OpenedFolder {
 public:
  // Holds a reference to the RememberedFiles that made it, so it must not outlive it; the folder
  // it gets from OpenFolder is already a key.
  Folder(const RememberedFiles& files, std::string folder)
      : files_(files), folder_(std::move(folder)) {}

  std::vector<platform::ListedFile> ListNormalFiles() const override {
    return files_.ListNormalFiles(folder_);
  }
  std::optional<platform::ExclusiveMeasure> ExclusiveFileSize(
      const std::string& name) const override {
    return files_.MeasureIn(folder_, name);
  }
  // Answers from the whole remembered listing, so asking for one name lists the folder first if it
  // is not listed yet; the file comes back as a copy.
  std::optional<platform::ListedFile> ListedFileNamed(const std::string& name) const override {
    FolderState& state = files_.Fresh(folder_);
    files_.EnsureListed(folder_, state);
    const std::optional<std::size_t> place = state.PlaceOf(name);
    if (!place) return std::nullopt;
    return state.Listing[*place];
  }

 private:
  const RememberedFiles& files_;
  std::string folder_;
};

// The pass's batch of copies, each copy's destination looked at again once it has its name.
class RememberedFiles::Batch final : public platform::CopyBatch {
 public:
  // Wraps the real batch, marking each source as opened by the pass before handing the copy on.
  Batch(const RememberedFiles& files, std::unique_ptr<platform::CopyBatch> base)
      : files_(files), base_(std::move(base)) {}

  // The source's opens and closes during the copy then count as the pass's own, and Drain does not
  // take them as accesses by others.
  void CopyReplacing(const std::string& from, const std::string& to, Done done) override {
    files_.Touched(from);
    base_->CopyReplacing(from, to, Written(to, std::move(done)));
  }
  void WriteReplacing(const std::string& from, const std::string& to, const std::string& origin,
                      const platform::FillFromSource& fill, Done done) override {
    files_.Touched(from);
    base_->WriteReplacing(from, to, origin, fill, Written(to, std::move(done)));
  }
  void WriteNewReplacing(const std::string& to, const std::string& origin,
                         std::int64_t lastWriteNs, const platform::FillTarget& fill,
                         Done done) override {
    // No source file is read here, so only the destination is recorded.
    base_->WriteNewReplacing(to, origin, lastWriteNs, fill, Written(to, std::move(done)));
  }
  void Finish() override { base_->Finish(); }

 private:
  // Runs Written for the destination before the caller's done, whatever the result, including a
  // failed copy. The lambda keeps this, so the batch must outlive every callback.
  Done Written(const std::string& to, Done done) const {
    return [this, to, done = std::move(done)](platform::CopyResult result) {
      files_.Written(to);
      done(result);
    };
  }

  const RememberedFiles& files_;
  std::unique_ptr<platform::CopyBatch> base_;
};

RememberedFiles::RememberedFiles(const platform::FileSystem& base, platform::ChangeWatch& watch)
    : base_(base), watch_(watch) {}

// Stops watching before dropping the state, then resets both flags, so NeedsEverything is false
// until a folder again cannot be watched.
void RememberedFiles::ForgetAll() {
  watch_.Clear();
  folders_.clear();
  existing_.clear();
  opened_.clear();
  everything_ = false;
  untrusted_ = false;
}

void RememberedFiles::TakeChanges(bool passJustEnded) {
  // What changed where the pass looked at nothing remembered is taken in now, so that it waits
  // for no later pass to look there.
  if (passJustEnded)
    for (auto& [folder, state] : folders_)
      if (!state.Changed.empty()) Fresh(folder);
  // Drain comes before ForgetTouches, so the pass's own opens and closes still count as touched
  // and are dropped; forgetting first would turn them into accesses by others.
  Drain();
  TakeNoticed();
  if (!passJustEnded) return;
  // Touches and the opened real folders last only one pass; clearing opened_ releases the folders.
  ForgetTouches();
  opened_.clear();
}

void RememberedFiles::TakeNoticed() {
  // A set that held many names keeps its buckets, which clearing walks: an idle tick must not.
  for (auto& [folder, state] : folders_) {
    if (state.Noticed.empty()) continue;
    // merge leaves behind any name already in Changed; the assignment that follows drops those
    // names together with the old buckets.
    state.Changed.merge(state.Noticed);
    state.Noticed = {};
  }
}

// Measures each name that others only opened or closed, and compares the result with the
// remembered measure without replacing it; a difference puts the name in Changed.
void RememberedFiles::SettleAccesses() {
  bool measured = false;
  for (auto& [folder, state] : folders_) {
    if (state.Accessed.empty()) continue;
    for (const std::string& name : std::exchange(state.Accessed, {})) {
      const Measure* known = state.MeasureOf(name);
      // A name measured by no pass yet, or to be looked at anyway, needs no measure now.
      if (known == nullptr || state.Changed.contains(name)) continue;
      // Marked before the measuring open, so the events of that open, read by the Drain below, are
      // dropped.
      state.Touch(name);
      measured = true;
      const std::optional<platform::ExclusiveMeasure> now =
          BaseFolder(folder).ExclusiveFileSize(name);
      const Measure& before = *known;
      // A file that was held before (empty measure) and is free now differs in presence. A free
      // file whose Version or Vouched differs is changed too.
      if (now.has_value() != before.has_value() ||
          (now && (now->Version != before->Version || now->Vouched != before->Vouched)))
        state.Changed.insert(name);
    }
  }
  // Only when something was opened here are its events drained and the touches and real folders
  // released, as at the end of a pass.
  if (!measured) return;
  Drain();  // these measures' own opens
  TakeNoticed();
  ForgetTouches();
  opened_.clear();
}

void RememberedFiles::ForgetTouches() {
  for (auto& [folder, state] : folders_) state.ForgetTouches();
}

// Every reported folder gets a state. A change other than an access goes to Noticed rather than
// Changed, so a Fresh later in the same pass does not act on it. An access to a name the pass
// touched is dropped, and any other access goes to Accessed.
void RememberedFiles::Drain() const {
  opensSinceDrain_ = 0;
  platform::FolderChanges changes = watch_.Read();
  if (changes.Everything) everything_ = true;
  for (platform::FolderChange& change : changes.Names) {
    FolderState& state = folders_[change.Folder];
    if (!change.AccessOnly)
      state.Noticed.insert(std::move(change.Name));
    else if (!state.WasTouched(change.Name))
      state.Accessed.insert(std::move(change.Name));
  }
}

void RememberedFiles::Opened() const {
  // The count restarts in Drain, so the watch is read once per 2048 opens.
  if (++opensSinceDrain_ >= kOpensPerDrain) Drain();
}

// A measure that was taken (outer optional set) but found the file held (inner empty) puts the
// name in Accessed. Only listed files are checked, not names in OtherMeasures.
void RememberedFiles::RecheckHeldFiles() {
  for (auto& [folder, state] : folders_)
    for (std::size_t place = 0; place < state.ListedFiles.size(); ++place)
      if (const std::optional<Measure>& known = state.ListedFiles[place].Measured; known && !*known)
        state.Accessed.insert(state.Listing[place].Name);
}

// Only Changed is checked, so names in Noticed or Accessed count only once TakeNoticed or
// SettleAccesses has moved them there.
bool RememberedFiles::Steady() const {
  if (NeedsEverything()) return false;
  for (const auto& [folder, state] : folders_)
    if (!state.Changed.empty()) return false;
  return true;
}

// Any answer other than Watched marks the state untrusted until ForgetAll; a later Watched answer
// does not undo it.
void RememberedFiles::Trust(platform::WatchState state) const {
  if (state != platform::WatchState::Watched) untrusted_ = true;
}

RememberedFiles::FolderState& RememberedFiles::Fresh(const std::string& folder) const {
  // The folder is watched on every call, before any look, so a change made after the look is
  // reported.
  Trust(watch_.Watch(folder));
  FolderState& state = folders_[folder];
  // With nothing changed, the remembered state is returned as it is; a folder not seen yet gets an
  // empty state.
  if (state.Changed.empty()) return state;
  std::unordered_set<std::string> changed = std::exchange(state.Changed, {});
  std::vector<std::size_t> gone;  // places of names no longer listed
  for (const std::string& name : changed) {
    // The measure is forgotten first, while the name still has its place, so its bytes leave
    // MeasuredBytes.
    state.ForgetMeasure(name);
    state.Missing.erase(name);
    if (IsHidden(name)) state.TemporariesCleared = false;
    // An unlisted folder has only measures and subfolders to forget. Whether the name was a
    // subfolder is unknown, so the subfolders are dropped.
    if (!state.Listed) {
      state.Subfolders.reset();
      continue;
    }
    std::optional<platform::ListedFile> listed = BaseFolder(folder).ListedFileNamed(name);
    // A name that is a listed file now, and was no subfolder before, leaves the subfolders as
    // they were.
    if (!listed || (state.Subfolders && std::find(state.Subfolders->begin(),
                                                  state.Subfolders->end(),
                                                  name) != state.Subfolders->end()))
      state.Subfolders.reset();
    const std::optional<std::size_t> place = state.PlaceOf(name);
    // A name pushed twice is still measured once, because the second MeasureIn finds the measure
    // remembered.
    if (listed) state.Unmeasured.push_back(name);
    if (!place) {
      if (!listed) continue;
      // The file is pushed before its place is inserted, because the index hashes the name at
      // Listing[place]. The touch moves over from OtherTouched.
      state.Listing.push_back(std::move(*listed));
      state.ListedFiles.push_back({std::nullopt, state.OtherTouched.erase(name) > 0});
      state.Places.insert(static_cast<std::uint32_t>(state.Listing.size() - 1));
    } else if (listed) {
      // Same name, same hash, so the index stays valid when the entry is replaced in place.
      state.Listing[*place] = std::move(*listed);
    } else {
      gone.push_back(*place);
    }
  }
  // Dropped places are collected and dropped together at the end, because Drop compacts and
  // renumbers. For example, with [a, b, c], b gone and d new, d is appended at place 3, then place
  // 1 is dropped, leaving [a, c, d].
  if (!gone.empty()) state.Drop(gone);
  return state;
}

// Lists the folder once. Measures and touches learned while it was unlisted move from the Other
// maps onto their listed files, and listed names with no measure go to Unmeasured. Names not in
// the listing stay in the Other maps.
void RememberedFiles::EnsureListed(const std::string& folder, FolderState& state) const {
  if (state.Listed) return;
  state.Listing = BaseFolder(folder).ListNormalFiles();
  state.ListedFiles.assign(state.Listing.size(), Learned{});
  state.MeasuredBytes = 0;
  state.Unmeasured.clear();
  for (std::size_t place = 0; place < state.Listing.size(); ++place) {
    const std::string& name = state.Listing[place].Name;
    state.ListedFiles[place].Touched = state.OtherTouched.erase(name) > 0;
    const auto known = state.OtherMeasures.find(name);
    if (known == state.OtherMeasures.end()) {
      state.Unmeasured.push_back(name);
      continue;
    }
    // A held file's empty measure adds no bytes, but it still counts as measured and stays out of
    // Unmeasured.
    if (known->second) state.MeasuredBytes += known->second->Version.Size;
    state.ListedFiles[place].Measured = std::move(known->second);
    state.OtherMeasures.erase(known);
  }
  // The index is built only after Listing is filled, since it hashes the names where they stand.
  state.PlaceAll();
  state.Listed = true;
}

// Names and places hash through the same string hash, so a place and its name land in one bucket,
// and find takes a string_view without building a key.
std::size_t RememberedFiles::ByName::operator()(std::string_view name) const noexcept {
  return std::hash<std::string_view>()(name);
}
std::size_t RememberedFiles::ByName::operator()(std::uint32_t place) const noexcept {
  return (*this)(std::string_view((*Listing)[place].Name));
}
bool RememberedFiles::ByName::operator()(std::uint32_t a, std::uint32_t b) const noexcept {
  return (*Listing)[a].Name == (*Listing)[b].Name;
}
bool RememberedFiles::ByName::operator()(std::string_view name, std::uint32_t place) const noexcept {
  return name == (*Listing)[place].Name;
}
bool RememberedFiles::ByName::operator()(std::uint32_t place, std::string_view name) const noexcept {
  return name == (*Listing)[place].Name;
}

std::optional<std::size_t> RememberedFiles::FolderState::PlaceOf(std::string_view name) const {
  const auto found = Places.find(name);
  if (found == Places.end()) return std::nullopt;
  return *found;
}

// A null result means never measured; a pointer to an empty measure means the file was found held.
// The pointer is valid only until these containers change.
const RememberedFiles::Measure* RememberedFiles::FolderState::MeasureOf(
    const std::string& name) const {
  if (const std::optional<std::size_t> place = PlaceOf(name)) {
    const std::optional<Measure>& known = ListedFiles[*place].Measured;
    return known ? &*known : nullptr;
  }
  const auto known = OtherMeasures.find(name);
  return known == OtherMeasures.end() ? nullptr : &known->second;
}

// A listed name's old bytes are taken off before the new ones are added, so remembering 150 over
// 100 raises MeasuredBytes by 50.
void RememberedFiles::FolderState::Remember(const std::string& name, const Measure& measure) {
  const std::optional<std::size_t> place = PlaceOf(name);
  if (!place) {
    OtherMeasures.insert_or_assign(name, measure);
    return;
  }
  ForgetMeasure(name);
  if (measure) MeasuredBytes += measure->Version.Size;
  ListedFiles[*place].Measured = measure;
}

void RememberedFiles::FolderState::ForgetMeasure(const std::string& name) {
  const std::optional<std::size_t> place = PlaceOf(name);
  if (!place) {
    OtherMeasures.erase(name);
    return;
  }
  std::optional<Measure>& known = ListedFiles[*place].Measured;
  // Only a taken measure of a file that was not held carries bytes to take off.
  if (known && *known) MeasuredBytes -= (*known)->Version.Size;
  known.reset();
}

void RememberedFiles::FolderState::Touch(const std::string& name) {
  // AnyTouched lets WasTouched and ForgetTouches skip all work in a folder where the pass opened
  // nothing.
  AnyTouched = true;
  if (const std::optional<std::size_t> place = PlaceOf(name))
    ListedFiles[*place].Touched = true;
  else
    OtherTouched.insert(name);
}

bool RememberedFiles::FolderState::WasTouched(const std::string& name) const {
  if (!AnyTouched) return false;
  if (const std::optional<std::size_t> place = PlaceOf(name)) return ListedFiles[*place].Touched;
  return OtherTouched.contains(name);
}

void RememberedFiles::FolderState::ForgetTouches() {
  if (!AnyTouched) return;
  for (Learned& learned : ListedFiles) learned.Touched = false;
  OtherTouched = {};
  AnyTouched = false;
}

void RememberedFiles::FolderState::Drop(const std::vector<std::size_t>& places) {
  // The index finds names by hashing them: none changes while it holds them.
  Places.clear();
  // An empty name marks a place to drop. The other entries move down in order, and the index is
  // rebuilt over their new places.
  for (const std::size_t place : places) Listing[place].Name.clear();
  std::size_t kept = 0;
  for (std::size_t place = 0; place < Listing.size(); ++place) {
    if (Listing[place].Name.empty()) continue;
    if (kept != place) {
      Listing[kept] = std::move(Listing[place]);
      ListedFiles[kept] = std::move(ListedFiles[place]);
    }
    ++kept;
  }
  Listing.resize(kept);
  ListedFiles.resize(kept);
  PlaceAll();
}

void RememberedFiles::FolderState::PlaceAll() {
  Places.clear();
  Places.reserve(Listing.size());
  for (std::size_t place = 0; place < Listing.size(); ++place)
    Places.insert(static_cast<std::uint32_t>(place));
}

const platform::OpenedFolder& RememberedFiles::BaseFolder(const std::string& folder) const {
  // Each real folder is opened once and kept in opened_ until the pass ends or SettleAccesses
  // finishes, so the returned reference stays valid until then.
  std::unique_ptr<platform::OpenedFolder>& opened = opened_[folder];
  if (!opened) opened = base_.OpenFolder(folder);
  return *opened;
}

std::optional<platform::ExclusiveMeasure> RememberedFiles::MeasureIn(
    const std::string& folder, const std::string& name) const {
  // Fresh runs first, so a changed name's old measure is forgotten before it could be returned. A
  // remembered measure, held or not, is returned without opening the file.
  FolderState& state = Fresh(folder);
  if (const Measure* known = state.MeasureOf(name)) return *known;
  // Marked before the open so its events are the pass's own; Opened counts it toward the next
  // drain.
  state.Touch(name);
  Opened();
  std::optional<platform::ExclusiveMeasure> measured = BaseFolder(folder).ExclusiveFileSize(name);
  state.Remember(name, measured);
  return measured;
}

void RememberedFiles::Touched(const std::string& path) const {
  const PathParts parts = PartsOf(path);
  // The folder is watched before the file is opened, and the open is counted for its events.
  Trust(watch_.Watch(parts.Folder));
  folders_[parts.Folder].Touch(parts.Name);
  Opened();
}

void RememberedFiles::LookAgain(const std::string& path) const {
  PathParts parts = PartsOf(path);
  // The name goes straight into Changed, so the next Fresh of its folder looks at it again and
  // takes a new measure.
  folders_[parts.Folder].Changed.insert(std::move(parts.Name));
}

// A copy is some events of its own (its temporary made, written, named), news to the next pass.
void RememberedFiles::Written(const std::string& path) const {
  LookAgain(path);
  Opened();
}

std::vector<platform::ListedFile> RememberedFiles::ListNormalFiles(
    const std::string& folder) const {
  // The folder becomes its key first, so differently spelled paths share one state.
  const std::string key = FolderKey(folder);
  FolderState& state = Fresh(key);
  EnsureListed(key, state);
  return state.Listing;
}

std::unique_ptr<platform::OpenedFolder> RememberedFiles::OpenFolder(
    const std::string& folder) const {
  return std::make_unique<Folder>(*this, FolderKey(folder));
}

std::vector<std::string> RememberedFiles::ListSubfolders(const std::string& folder) const {
  const std::string key = FolderKey(folder);
  FolderState& state = Fresh(key);
  // Subfolders are listed once and kept until Fresh drops them on a change in the folder.
  if (!state.Subfolders) state.Subfolders = base_.ListSubfolders(key);
  return *state.Subfolders;
}

// A folder that exists is watched itself, so its removal is reported; one that does not is looked
// for again when its name changes in the folder above.
bool RememberedFiles::FolderExists(const std::string& path) const {
  // An empty path names no folder.
  if (path.empty()) return false;
  const std::string key = FolderKey(path);
  if (existing_.contains(key)) return true;
  const PathParts parts = PartsOf(key);
  // A remembered miss holds only while the folder above has no changes waiting; Fresh erases it
  // from Missing when that name changes.
  if (const auto known = folders_.find(parts.Folder);
      known != folders_.end() && known->second.Changed.empty() &&
      known->second.Missing.contains(parts.Name))
    return false;
  // Watching comes before the check, so a removal after it is reported; a folder found this way is
  // kept in existing_.
  if (watch_.Watch(key) == platform::WatchState::Watched && base_.FolderExists(key)) {
    existing_.insert(key);
    return true;
  }
  // Fresh watches the folder above, so the name's later appearance there is reported, and it takes
  // in that folder's waiting changes before the second check.
  FolderState& above = Fresh(parts.Folder);
  if (base_.FolderExists(key)) {
    untrusted_ = true;  // there, but not watched
    return true;
  }
  above.Missing.insert(parts.Name);
  return false;
}

// Never remembered: the path may lead elsewhere without a word from the watch.
std::optional<platform::FolderIdentity> RememberedFiles::FolderIdentityOf(
    const std::string& path) const {
  return base_.FolderIdentityOf(path);
}

std::optional<platform::ExclusiveMeasure> RememberedFiles::ExclusiveFileSize(
    const std::string& path) const {
  const PathParts parts = PartsOf(path);
  return MeasureIn(parts.Folder, parts.Name);
}

std::int64_t RememberedFiles::ExclusiveSizeTotal(const std::string& folder) const {
  const std::string key = FolderKey(folder);
  FolderState& state = Fresh(key);
  EnsureListed(key, state);
  // Each measure taken here adds to the total; a name no longer listed adds nothing.
  for (const std::string& name : std::exchange(state.Unmeasured, {}))
    if (state.PlaceOf(name)) MeasureIn(key, name);
  return state.MeasuredBytes;
}

platform::CopyResult RememberedFiles::CopyReplacing(const std::string& from,
                                                    const std::string& to) const {
  // The source is marked before the copy reads it, and the destination is looked at again
  // afterwards, whatever the result.
  Touched(from);
  const platform::CopyResult result = base_.CopyReplacing(from, to);
  Written(to);
  return result;
}

platform::CopyResult RememberedFiles::WriteReplacing(const std::string& from,
                                                     const std::string& to,
                                                     const std::string& origin,
                                                     const platform::FillFromSource& fill) const {
  Touched(from);
  const platform::CopyResult result = base_.WriteReplacing(from, to, origin, fill);
  Written(to);
  return result;
}

platform::CopyResult RememberedFiles::WriteNewReplacing(const std::string& to,
                                                        const std::string& origin,
                                                        std::int64_t lastWriteNs,
                                                        const platform::FillTarget& fill) const {
  const platform::CopyResult result = base_.WriteNewReplacing(to, origin, lastWriteNs, fill);
  Written(to);
  return result;
}

// Asked of the folder as it stands: a change to its own attributes or to a copy's record is
// reported like any other.
bool RememberedFiles::KeepsOrigins(const std::string& folder) const {
  // The folder is watched so that a change to its attributes is reported; the answer itself is not
  // remembered.
  Trust(watch_.Watch(FolderKey(folder)));
  return base_.KeepsOrigins(folder);
}

platform::FileOrigin RememberedFiles::OriginOf(const std::string& path) const {
  // The file's folder is watched so that a change to the file's record is reported.
  Trust(watch_.Watch(PartsOf(path).Folder));
  return base_.OriginOf(path);
}

std::unique_ptr<platform::CopyBatch> RememberedFiles::StartCopies() const {
  return std::make_unique<Batch>(*this, base_.StartCopies());
}

std::optional<std::int64_t> RememberedFiles::FreeSpace(const std::string& folder) const {
  // Free space, like StampTimeOf and MayRead, is passed through and never remembered.
  return base_.FreeSpace(folder);
}

// Temporaries are hidden names: none changed, none appeared.
void RememberedFiles::ClearStaleTemporaries(const std::string& folder) const {
  const std::string key = FolderKey(folder);
  // Fresh runs first, so a changed hidden name has already reset TemporariesCleared; otherwise
  // clearing runs once per folder.
  FolderState& state = Fresh(key);
  if (state.TemporariesCleared) return;
  base_.ClearStaleTemporaries(folder);
  state.TemporariesCleared = true;
}

platform::LocalDateTime RememberedFiles::StampTimeOf(std::int64_t lastWriteNs) const {
  return base_.StampTimeOf(lastWriteNs);
}

std::unique_ptr<platform::SharedReadFile> RememberedFiles::OpenSharedRead(
    const std::string& path) const {
  // Marked before opening, so the read's opens and closes are the pass's own.
  Touched(path);
  return base_.OpenSharedRead(path);
}

bool RememberedFiles::MayRead(const std::string& path) const { return base_.MayRead(path); }

}  // namespace kestrow::engine
