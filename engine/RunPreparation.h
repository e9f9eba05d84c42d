// Run preparation: the byte thresholds, the wanted extensions and the ledger of files already in the
// copy folder, plus the stamp text that run and file times are compared in.
#pragma once

#include <string>

#include "engine/CopySettings.h"
#include "engine/RunState.h"
#include "platform/DateTime.h"
#include "platform/FileSystem.h"

namespace kestrow::engine {

// "yyyy/mm/dd hh/nn/ss", every part zero-padded, so that byte order is time order.
std::string StampText(const platform::LocalDateTime& when);

// The wanted extensions of an ExtendName text: "." + each trimmed, upper-cased piece between commas;
// an empty last piece adds nothing.
Extensions ParseExtensionList(const std::string& extendName);

// Replaces MinBytes, MaxBytes, ExtensionList and CopiedLedger from the settings and the copy folder.
void PrepareRun(const CopySettings& settings, RunState& state, const platform::FileSystem& files);

// The ledger speaks of the files of one folder: when the copy folder's path leads to another
// folder than the one CopiedLedger was made from (deleted and made again, replaced, reached
// through a link pointed elsewhere, or gone), or a pass found no folder there since, CopiedLedger
// is made again from the folder as it stands.
void FollowCopyFolder(const CopySettings& settings, RunState& state,
                      const platform::FileSystem& files);

}  // namespace kestrow::engine
