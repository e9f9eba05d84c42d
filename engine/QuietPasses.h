// The passes of a run, driven by what changed: a tick with nothing new does no file-system work at
// all and shows what the last pass showed; a tick with changes makes a pass that looks again only
// at what changed; the first pass of a run, and every pass after the change watch lost track or
// could not watch a folder, looks at everything.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/CopySettings.h"
#include "engine/RememberedFiles.h"
#include "engine/RunState.h"
#include "engine/ScanAndCopy.h"
#include "platform/ChangeWatch.h"

namespace kestrow::engine {

class QuietPasses {
 public:
  // `watch` reports the changes in the folders the passes look at through `services.Files`.
  QuietPasses(const PassServices& services, std::unique_ptr<platform::ChangeWatch> watch);

  // A pass that looks at everything afresh and starts watching it.
  void FullPass(const CopySettings& settings, RunState& state);

  // A tick of the timer: the same copies, counts and texts as a full pass would make now.
  void Tick(const CopySettings& settings, RunState& state);

 private:
  // What the pass told the shell, in order, to be told again by a tick that changes nothing.
  class Recorder;
  struct Shown {
    bool CopyingPicture = false;
    bool AccessTimer = false;
    std::string StatusLine;
    std::string TrayHint;
  };

  void Pass(const CopySettings& settings, RunState& state);
  // Nothing changed since the last pass, and nothing the last pass did asks for another.
  bool NothingToDo(const RunState& state) const;

  PassServices services_;
  std::unique_ptr<platform::ChangeWatch> watch_;
  RememberedFiles files_;
  bool passed_ = false;  // the last pass ended: a tick has its texts to show again
  // Where the copies the last pass could not make came from, looked at again by the next tick.
  std::vector<std::string> failedCopySources_;
  Shown shown_;
};

}  // namespace kestrow::engine
