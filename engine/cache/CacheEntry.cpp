// What every browser's entry shares: the stored response head, and whether the answer it holds is
// content worth a file.
#include "engine/cache/CacheEntry.h"

#include <algorithm>
#include <charconv>

#include "platform/AsciiText.h"

namespace kestrow::engine {
namespace {

// Strips only spaces and tabs, and only from the two ends.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Drops every byte listed in `dropped` wherever it falls, not only at the ends, and lower-cases
// the rest as ASCII: "GZip, Br" with " \t" gives "gzip,br".
std::string LowerCaseWithout(std::string_view text, std::string_view dropped) {
  std::string lowered;
  for (const char byte : text)
    if (dropped.find(byte) == std::string_view::npos) lowered.push_back(platform::LowerCaseAsciiByte(byte));
  return lowered;
}

bool SameNameIgnoringCase(std::string_view left, std::string_view right) {
  // The sizes are compared first, so std::equal never reads past the end of `right`.
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin(),
                    [](char a, char b) { return platform::LowerCaseAsciiByte(a) == platform::LowerCaseAsciiByte(b); });
}

// "HTTP/1.1 200 OK": the three digits after the first blank.
std::optional<int> StatusOf(std::string_view statusLine) {
  // For "HTTP/1.1 200 OK" the first blank is at 8, so at least 12 bytes are needed and "200" is
  // read; "20x" fails because all three bytes must parse.
  if (statusLine.substr(0, 5) != "HTTP/") return std::nullopt;
  const std::size_t blank = statusLine.find(' ');
  if (blank == std::string_view::npos || statusLine.size() < blank + 4) return std::nullopt;
  int status = 0;
  const char* first = statusLine.data() + blank + 1;
  const auto [end, error] = std::from_chars(first, first + 3, status);
  if (error != std::errc() || end != first + 3) return std::nullopt;
  return status;
}

std::optional<std::int64_t> DecimalOf(std::string_view text) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars accepts a leading '-', so negatives are turned away here; the whole text must
  // parse, so "12 " and an empty text give nothing.
  if (error != std::errc() || end != text.data() + text.size() || number < 0)
    return std::nullopt;
  return number;
}

// "bytes <first>-<last>/<total>"; a total of "*" (unknown) or a range outside it is no range.
std::optional<ContentRange> ContentRangeOf(std::string_view value) {
  constexpr std::string_view kUnit = "bytes ";
  if (value.size() < kUnit.size() || !SameNameIgnoringCase(value.substr(0, kUnit.size()), kUnit))
    return std::nullopt;
  value.remove_prefix(kUnit.size());
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.find('/');
  // A slash before the dash, or a missing one, is no range.
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
    return std::nullopt;
  const auto first = DecimalOf(TrimBlanks(value.substr(0, dash)));
  const auto last = DecimalOf(TrimBlanks(value.substr(dash + 1, slash - dash - 1)));
  const auto total = DecimalOf(TrimBlanks(value.substr(slash + 1)));
  if (!first || !last || !total || *first > *last || *last >= *total) return std::nullopt;
  return ContentRange{*first, *last, *total};
}

void TakeHeader(std::string_view line, CacheEntry& entry) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = TrimBlanks(line.substr(0, colon));
  const std::string_view value = TrimBlanks(line.substr(colon + 1));
  if (SameNameIgnoringCase(name, "Content-Type")) {
    // "Text/HTML; charset=UTF-8" becomes "text/html"; a later header of the same name overwrites
    // an earlier one.
    entry.ContentType = LowerCaseWithout(TrimBlanks(value.substr(0, value.find(';'))), "");
  } else if (SameNameIgnoringCase(name, "Content-Encoding")) {
    entry.ContentEncoding = LowerCaseWithout(value, " \t");
  } else if (SameNameIgnoringCase(name, "Content-Length")) {
    // An unparsable length leaves any value taken from an earlier header.
    if (const auto length = DecimalOf(value)) entry.ContentLength = length;
  } else if (SameNameIgnoringCase(name, "Content-Range")) {
    // An unparsable range clears any range taken before.
    entry.Range = ContentRangeOf(value);
  }
}

}  // namespace

// A status line and header lines, each ended by `separator`; false without a valid status line.
bool TakeResponseHead(std::string_view head, std::string_view separator, CacheEntry& entry) {
  std::size_t lineEnd = head.find(separator);
  // Without a separator the whole head is the status line, and the loop below takes no headers.
  const auto status = StatusOf(head.substr(0, lineEnd));
  if (!status) return false;
  entry.Status = *status;
  while (lineEnd != std::string_view::npos) {
    const std::size_t lineStart = lineEnd + separator.size();
    lineEnd = head.find(separator, lineStart);
    // The text after the last separator is taken as a line too; an empty or colon-free line is
    // ignored by TakeHeader.
    TakeHeader(head.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                         : lineEnd - lineStart),
               entry);
  }
  return true;
}

std::optional<std::int64_t> WholeRangeTotal(const CacheEntry& entry) {
  // A range of 0-999/1000 gives 1000; 0-499/1000 gives nothing.
  if (entry.Status != 206 || !entry.Range || entry.Range->First != 0 ||
      entry.Range->Last + 1 != entry.Range->Total)
    return std::nullopt;
  return entry.Range->Total;
}

bool IsWorthAFile(const CacheEntry& entry) {
  // For a 206, an empty optional never equals BodyLength, so a partial range fails here; an absent
  // Content-Length passes below.
  const bool wholeContent =
      entry.Status >= 200 && entry.Status < 300 && entry.Status != 204 && entry.Status != 205 &&
      (entry.Status != 206 || WholeRangeTotal(entry) == entry.BodyLength);
  // An empty answer has nothing to keep, whatever the smallest size wanted.
  return entry.Method == "GET" && wholeContent && !entry.Truncated && entry.BodyLength > 0 &&
         (!entry.ContentLength || *entry.ContentLength == entry.BodyLength);
}

}  // namespace kestrow::engine
