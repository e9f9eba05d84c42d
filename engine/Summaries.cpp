// Folder totals, byte counts as text, and the status line and tray hint every pass ends with.
#include "engine/Summaries.h"

namespace kestrow::engine {
namespace {

constexpr int kKilobyteShift = 10;
constexpr int kMegabyteShift = 20;

// Digits grouped by three from the right; the separator may take several bytes.
std::string GroupThousands(std::uint64_t value, const std::string& separator) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t index = 0; index < digits.size(); ++index) {
    if (index > 0 && (digits.size() - index) % 3 == 0) grouped += separator;
    grouped.push_back(digits[index]);
  }
  return grouped;
}

// value / 2^shift in tenths: cut after the first decimal, going up when the first digit cut off
// is 5 or more. Taking the value to 18 significant digits first never changes this result: the
// quotient has at most 13 integer digits, and no multiple of 2^-20 (or, above 2^53, of the coarser
// steps of a double) lies close enough below a ".x5" for rounding at the 18th digit to reach the
// second decimal.
std::uint64_t RoundedTenths(std::uint64_t value, int shift) {
  const std::uint64_t fractionMask = (std::uint64_t{1} << shift) - 1;
  const std::uint64_t fraction = value & fractionMask;
  const std::uint64_t hundredths = (fraction * 100) >> shift;
  return (value >> shift) * 10 + hundredths / 10 + (hundredths % 10 >= 5 ? 1 : 0);
}

std::string OneDecimalText(std::uint64_t tenths, const platform::NumberSeparators& separators) {
  return GroupThousands(tenths / 10, separators.Thousands) + separators.Decimal +
         static_cast<char>('0' + tenths % 10);
}

// "name:count(size)", the form of every group of the status line.
std::string Group(const char* name, std::int64_t count, const std::string& sizeText) {
  return name + std::to_string(count) + "(" + sizeText + ")";
}

// "ｺﾋﾟｰ失敗:3(空き容量不足) 1(書き込み権限なし)": the failures of a pass, a count and its cause
// for each cause met; empty when every copy was made.
std::string FailureGroup(const CopyFailureCounts& failures) {
  const struct {
    std::int32_t count;
    const char* cause;
  } causes[] = {
      {failures.NoSpace, "空き容量不足"},
      {failures.NoPermission, "書き込み権限なし"},
      {failures.NoReadPermission, "読み取り権限なし"},
      {failures.Unreadable, "読み取り不可"},
      {failures.Other, "その他"},
  };
  std::string group;
  for (const auto& cause : causes) {
    if (cause.count == 0) continue;
    group += group.empty() ? "ｺﾋﾟｰ失敗:" : " ";
    group += std::to_string(cause.count) + "(" + cause.cause + ")";
  }
  return group;
}

}  // namespace

void CopyFailureCounts::Count(platform::CopyFailure failure) {
  switch (failure) {
    case platform::CopyFailure::None:
      break;
    case platform::CopyFailure::NoSpace:
      ++NoSpace;
      break;
    case platform::CopyFailure::NoPermission:
      ++NoPermission;
      break;
    case platform::CopyFailure::Other:
      ++Other;
      break;
  }
}

std::int64_t FolderTotalSize(const platform::FileSystem& files, const std::string& folder) {
  // A file another program holds open adds nothing, like one that is gone.
  return files.ExclusiveSizeTotal(folder);
}

std::string SizeText(std::int64_t bytes, const platform::NumberSeparators& separators) {
  const auto count = static_cast<std::uint64_t>(bytes);
  if (count < (std::uint64_t{1} << kKilobyteShift))
    return GroupThousands(count, separators.Thousands) + "Bytes";
  if (count < (std::uint64_t{1} << kMegabyteShift))
    return OneDecimalText(RoundedTenths(count, kKilobyteShift), separators) + "KB";
  // Megabytes are figured from the count as a double, which above 2^53 bytes drops low bits.
  const auto asDouble = static_cast<std::uint64_t>(static_cast<double>(bytes));
  return OneDecimalText(RoundedTenths(asDouble, kMegabyteShift), separators) + "MB";
}

Summaries BuildSummaries(const CopySettings& settings, const RunState& state,
                         const platform::FileSystem& files,
                         const platform::NumberSeparators& separators,
                         const std::vector<std::string>& listedFolders, std::int32_t listedCount,
                         const CopyFailureCounts& failures, FolderNote note) {
  // The cache folder is measured as it is listed.
  std::int64_t cacheBytes = 0;
  for (const std::string& folder : listedFolders) cacheBytes += FolderTotalSize(files, folder);
  const std::string cacheSize = SizeText(cacheBytes, separators);
  const std::int64_t ledgerCount = static_cast<std::int64_t>(state.CopiedLedger->Count());
  const std::string copySize = SizeText(FolderTotalSize(files, settings.CopyFolder), separators);
  const std::string copiedGroup =
      Group("ｺﾋﾟｰ済ﾌｧｲﾙ:", state.CopiedCount, SizeText(state.CopiedBytes, separators));

  Summaries summaries;
  summaries.StatusLine = Group("ｷｬｯｼｭﾌｫﾙﾀﾞ:", listedCount, cacheSize) + "  " +
                         Group("ｺﾋﾟｰ先ﾌｫﾙﾀﾞ:", ledgerCount, copySize) + "  " + copiedGroup;
  summaries.TrayHint = "Kestrow - " + copiedGroup;
  if (const std::string failureGroup = FailureGroup(failures); !failureGroup.empty()) {
    summaries.StatusLine += "  " + failureGroup;
    summaries.TrayHint += "  " + failureGroup;
  }
  if (note == FolderNote::NoBrowserCache)
    summaries.StatusLine += "  ﾌﾞﾗｳｻﾞのｷｬｯｼｭが見つかりません";
  return summaries;
}

}  // namespace kestrow::engine
