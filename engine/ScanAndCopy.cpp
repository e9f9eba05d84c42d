// One pass over the cache folder: every listed file goes through the filter chain, and each file
// that passes is copied into the copy folder, counted and recorded in the ledger.
#include "engine/ScanAndCopy.h"

#include <algorithm>
#include <optional>

#include "engine/PictureProbe.h"
#include "engine/RunPreparation.h"
#include "engine/Summaries.h"

namespace kestrow::engine {
namespace {

// The chain stops at the first filter that fails, so a file turned away early is never opened.
bool PassesFilters(CopySettings& settings, const platform::FileSystem& files,
                   const std::string& name, const std::string& stamp, std::int64_t& size) {
  return IsNewEnough(settings, stamp) && HasWantedExtension(settings, name) &&
         IsWithinSizeLimits(settings, files, name, size) &&
         !IsAlreadyCopied(settings, name, stamp) && IsWithinPictureLimits(settings, files, name);
}

// A failed copy leaves no trace, so with no ledger entry the next pass tries the file again.
void CopyIfWanted(CopySettings& settings, const platform::FileSystem& files,
                  const platform::ListedFile& file) {
  const std::string stamp = StampText(file.LastWrite);
  std::int64_t size = 0;
  if (!PassesFilters(settings, files, file.Name, stamp, size)) return;
  if (!files.CopyReplacing(JoinPath(settings.CacheFolder, file.Name),
                           JoinPath(settings.CopyFolder, file.Name)))
    return;
  ++settings.CopiedCount;
  settings.CopiedBytes += size;
  settings.CopiedLedger->Add(file.Name, stamp);
}

// Where no lease vouched for the open, a file the browser still writes looks free; one that held
// still since the previous pass is taken as finished, and the copy itself fails should it change
// after all.
bool IsKnownToBeFree(CopySettings& settings, const std::string& name,
                     const platform::ExclusiveMeasure& measured) {
  return measured.Vouched || settings.UnvouchedFiles.HeldStill(name, measured.Version);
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

bool IsWithinSizeLimits(CopySettings& settings, const platform::FileSystem& files,
                        const std::string& name, std::int64_t& size) {
  // The exclusive open fails while the browser still writes the file; a later pass retries it.
  const std::optional<platform::ExclusiveMeasure> measured =
      files.ExclusiveFileSize(JoinPath(settings.CacheFolder, name));
  size = measured ? measured->Version.Size : 0;
  return measured && IsKnownToBeFree(settings, name, *measured) && settings.MinBytes <= size &&
         size <= settings.MaxBytes;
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
  const std::vector<platform::ListedFile> listing =
      services.Files.ListNormalFiles(settings.CacheFolder);
  if (!listing.empty()) {
    services.Observer.ShowCopyingPicture();
    for (const platform::ListedFile& file : listing) {
      ++listedCount;
      // The user may remove or restore the copy folder at any moment, so each file asks afresh.
      if (services.Files.FolderExists(settings.CopyFolder))
        CopyIfWanted(settings, services.Files, file);
    }
    services.Observer.EnableAccessTimer();
  }
  settings.UnvouchedFiles.EndPass();
  const Summaries summaries =
      BuildSummaries(settings, services.Files, services.Separators, listedCount);
  services.Observer.ShowSummaries(summaries.StatusLine, summaries.TrayHint);
}

}  // namespace kestrow::engine
