// The REGEDIT4 reader on arbitrary bytes: nothing may crash or hang it, and a hive it reads must
// come back equal after being written out and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/HiveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrow::platform::Hive;
  using kestrow::platform::ParseHive;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<Hive> hive = ParseHive(text);
  if (!hive) return 0;
  const std::optional<Hive> again = ParseHive(kestrow::platform::SerializeHive(*hive));
  if (!again || *again != *hive) std::abort();
  return 0;
}
