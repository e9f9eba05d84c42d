// Run preparation: byte thresholds, the wanted extensions and the ledger of the copy folder, and the
// stamp text that file times and run times are compared in.
#include "engine/RunPreparation.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <utility>

#include "platform/AsciiText.h"

namespace kestrow::engine {
namespace {

// The "," and the stamp an entry holds besides its name.
constexpr std::size_t kEntryOverName = 1 + 19;

// Every normal file of the copy folder as name + "," + stamp; case twins are two files here, and
// two entries.
std::unique_ptr<Ledger> LedgerOfFolder(const platform::FileSystem& files,
                                       const std::string& folder) {
  auto ledger = std::make_unique<Ledger>();
  if (!files.FolderExists(folder)) return ledger;
  const std::vector<platform::ListedFile> listing = files.ListNormalFiles(folder);
  std::size_t textBytes = 0;
  for (const platform::ListedFile& file : listing) textBytes += file.Name.size() + kEntryOverName;
  ledger->Reserve(listing.size(), textBytes);
  for (const platform::ListedFile& file : listing) ledger->Add(file.Name, StampText(file.LastWrite));
  return ledger;
}

// Every listed file gets a stamp, so this stays clear of the printf machinery and of growing a
// string piece by piece: `value` goes at `out`, zero-padded on the left to `width` digits, and the
// end is given back.
char* PutZeroPadded(char* out, int value, int width) {
  char digits[16];
  const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (auto length = end - digits; length < width; ++length) *out++ = '0';
  return std::copy(static_cast<const char*>(digits), end, out);
}

// Taken before the listing, so that a folder put in place meanwhile differs at the next look.
void TakeLedgerOfCopyFolder(const CopySettings& settings, RunState& state,
                            const platform::FileSystem& files) {
  state.LedgerFolder = files.FolderIdentityOf(settings.CopyFolder);
  state.CopyFolderMissed = false;
  state.CopiedLedger.reset();
  state.CopiedLedger = LedgerOfFolder(files, settings.CopyFolder);
}

}  // namespace

std::string StampText(const platform::LocalDateTime& when) {
  // Six numbers of at most 11 characters each, and five separators.
  char text[6 * 11 + 5];
  char* end = PutZeroPadded(text, when.Year, 4);
  for (const auto& [separator, value] : {std::pair{'/', when.Month}, std::pair{'/', when.Day},
                                         std::pair{' ', when.Hour}, std::pair{'/', when.Minute},
                                         std::pair{'/', when.Second}}) {
    *end++ = separator;
    end = PutZeroPadded(end, value, 2);
  }
  return std::string(text, end);
}

Extensions ParseExtensionList(const std::string& extendName) {
  const std::string upper = platform::UpperCaseAscii(extendName);
  Extensions list;
  std::size_t pieceStart = 0;
  // Every piece before a "," counts, even an empty one: it becomes the lone ".".
  for (std::size_t comma = upper.find(','); comma != std::string::npos;
       comma = upper.find(',', pieceStart)) {
    // Appended rather than added to a temporary: GCC 12 at -O3 takes that for an overlapping copy.
    list.push_back(std::string(".").append(
        platform::TrimControlAndBlank(upper.substr(pieceStart, comma - pieceStart))));
    pieceStart = comma + 1;
  }
  const std::string lastPiece = platform::TrimControlAndBlank(upper.substr(pieceStart));
  if (!lastPiece.empty()) list.push_back("." + lastPiece);
  return list;
}

void PrepareRun(const CopySettings& settings, RunState& state, const platform::FileSystem& files) {
  state.MinBytes = std::int64_t{settings.MinSize} * 1024;
  state.MaxBytes = std::int64_t{settings.MaxSize} * 1024;
  // The old lists go before the new ones are made, so two of a kind never live at once.
  state.ExtensionList.reset();
  state.ExtensionList = std::make_unique<Extensions>(ParseExtensionList(settings.ExtendName));
  TakeLedgerOfCopyFolder(settings, state, files);
  state.UnvouchedFiles.Clear();
  state.CopyRoom.Clear();
}

void FollowCopyFolder(const CopySettings& settings, RunState& state,
                      const platform::FileSystem& files) {
  if (state.CopyFolderMissed || files.FolderIdentityOf(settings.CopyFolder) != state.LedgerFolder)
    TakeLedgerOfCopyFolder(settings, state, files);
}

}  // namespace kestrow::engine
