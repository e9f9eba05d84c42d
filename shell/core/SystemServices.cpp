/*
 * Gathers the real machine's services for the main window; the settings store opens only when the
 * window first asks for it.
 */
#include "shell/core/SystemServices.h"

#include <utility>

#include "platform/ChangeWatch.h"
#include "platform/CommandLine.h"
#include "platform/Locale.h"

namespace kestrow::shell {

SystemServices::SystemServices() : files_(platform::MakeSystemFileSystem()) {}

MainFormServices SystemServices::Services() {
  return MainFormServices{
      .OpenRegistry = [this]() -> platform::Registry& {
        // Each call opens the store afresh, replacing any earlier one, and hands back a reference
        // that lives inside this object.
        return *registry_.emplace(platform::OpenUserRegistry()).Store;
      },
      .TakeRegistryNotice =
          [this] {
            // The exchange hands each notice over only once; before the store is opened there is
            // none.
            return registry_ ? std::exchange(registry_->Notice, std::nullopt) : std::nullopt;
          },
      .Files = *files_,
      .Clock = clock_,
      .Separators = platform::ReadNumberSeparators(),
      .Folders = engine::UserFoldersFrom(platform::EnvironmentValue),
      .MakeChangeWatch = platform::MakeSystemChangeWatch,
  };
}

}  // namespace kestrow::shell
