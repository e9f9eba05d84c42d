// The REGEDIT4 reader on arbitrary bytes: nothing may crash or hang it, and a hive it reads must
// come back equal after being written out and read again, also with a flush's change made in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/HiveFile.h"

namespace {

using kestrow::platform::Hive;
using kestrow::platform::ParseHive;

void AbortUnlessItComesBack(const Hive& hive) {
  const std::optional<Hive> again = ParseHive(kestrow::platform::SerializeHive(hive));
  if (!again || *again != hive) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<Hive> hive = ParseHive(text);
  if (!hive) return 0;
  AbortUnlessItComesBack(*hive);
  // A flush makes its changes in whatever hive the file holds by then.
  kestrow::platform::ApplyChange(
      *hive, {std::string(kestrow::platform::ProgramKeyPath) + "\\System",
              kestrow::platform::HiveValue{"CacheFolder", kestrow::platform::RegSz,
                                           std::string(text.substr(0, 64)) + '\0'}});
  AbortUnlessItComesBack(*hive);
  return 0;
}
