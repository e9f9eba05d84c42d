// kestrow-pass: Kestrow's run from the command line, without a window. It prepares a run as the
// Start button does and makes passes over the cache folder, printing the status line after each;
// with --interval the passes after the first are the ticks of the program's timer, on its path
// driven by change notice. --find-caches lists the user's browser caches as the cache folder's
// browse list does. The benchmarks time the pass and the ticks through it.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/CopySettings.h"
#include "engine/PassObserver.h"
#include "engine/RunController.h"
#include "engine/RunPreparation.h"
#include "engine/RunState.h"
#include "engine/ScanAndCopy.h"
#include "engine/Timer.h"
#include "engine/cache/CacheFinder.h"
#include "platform/ChangeWatch.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "shell/core/FoundCacheText.h"

namespace {

using kestrow::engine::CopySettings;

// The exit codes, as the manual page gives them.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;  // a folder is missing, or the run met an error that ended it
constexpr int kExitUsage = 2;   // the command line is wrong

constexpr const char* kSynopsis =
    "usage: kestrow-pass --cache DIR --copy DIR [OPTION]...\n"
    "       kestrow-pass --find-caches\n"
    "       kestrow-pass --help\n";

constexpr const char* kOptionsHelp =
    "Copies the wanted files of a browser's cache folder into the copy folder as Kestrow's run\n"
    "does, and prints the status line after each pass.\n"
    "\n"
    "  --cache DIR          the cache folder (required)\n"
    "  --copy DIR           the copy folder, which must exist (required)\n"
    "  --ext LIST           the extensions to copy, apart by commas (default htm,jpg,gif)\n"
    "  --all                copies every extension\n"
    "  --min-kb N           the least size to copy, in KB (default 1)\n"
    "  --max-kb N           the greatest size to copy, in KB (default 1000)\n"
    "  --old                copies files older than the run's start as well\n"
    "  --overwrite          replaces a copy when its file is newer\n"
    "  --pic MINW,MAXW,MINH,MAXH\n"
    "                       copies JPEG and GIF pictures only within these pixel limits\n"
    "  --passes N           makes N passes (default 1)\n"
    "  --interval SECONDS   the passes after the first are timer ticks this far apart\n"
    "  --cpu-times          prints the processor seconds of the passes on stderr\n"
    "  --find-caches        lists the user's browser caches, one tab-separated line each:\n"
    "                       browser (profile), format, entries, size, folder\n"
    "  --help               prints this text\n"
    "\n"
    "Exit status: 0 done, 1 a folder missing or the run failed, 2 a wrong command line.\n"
    "See kestrow-pass(1).\n";

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PrintingObserver final : public kestrow::engine::PassObserver {
 public:
  void ShowCopyingPicture() override {}
  void EnableAccessTimer() override {}
  void ShowSummaries(const std::string& statusLine, const std::string&) override {
    std::printf("%s\n", statusLine.c_str());
    std::fflush(stdout);
  }
};

std::int32_t ParseInt32(std::string_view option, std::string_view text) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw UsageError(std::string(option) + " takes a whole number, not '" + std::string(text) + "'");
  return value;
}

void ParsePictureLimits(std::string_view text, CopySettings& settings) {
  std::vector<std::int32_t> limits;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    limits.push_back(ParseInt32("--pic", text.substr(start, comma - start)));
    start = comma + 1;
  }
  if (limits.size() != 4) throw UsageError("--pic takes four numbers: MINW,MAXW,MINH,MAXH");
  settings.PicSize = true;
  settings.MinWidth = limits[0];
  settings.MaxWidth = limits[1];
  settings.MinHeight = limits[2];
  settings.MaxHeight = limits[3];
}

double ParseSeconds(std::string_view option, std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !(value >= 0))
    throw UsageError(std::string(option) + " takes a number of seconds, not '" + std::string(text) +
                     "'");
  return value;
}

struct Options {
  CopySettings Settings = CopySettings::WithDefaults();
  std::int32_t Passes = 1;
  std::optional<double> Interval;  // seconds between ticks
  bool CpuTimes = false;
};

// What the command line asks for: the usage, the list of caches, or passes with their options.
struct Command {
  enum class Kind { Help, FindCaches, Pass };
  Kind What = Kind::Pass;
  Options Pass;
};

// The program's timer as the run controller sets it; the ticks are made by the loop in main.
class LoopTimer final : public kestrow::engine::Timer {
 public:
  void SetInterval(std::uint32_t milliseconds) override { interval_ = milliseconds; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  std::uint32_t Interval() const override { return interval_; }
  bool Enabled() const override { return enabled_; }

 private:
  std::uint32_t interval_ = 0;
  bool enabled_ = false;
};

// Processor seconds this process has used, all its threads together.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

Command ParseCommandLine(const std::vector<std::string>& arguments) {
  Command command;
  Options& options = command.Pass;
  CopySettings& settings = options.Settings;
  bool findCaches = false;
  bool haveCache = false;
  bool haveCopy = false;
  bool haveExt = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view option = arguments[i];
    const auto value = [&]() -> std::string_view {
      if (i + 1 >= arguments.size()) throw UsageError(std::string(option) + " needs a value");
      return arguments[++i];
    };
    if (option == "--help" || option == "-h") {
      return {Command::Kind::Help, {}};
    } else if (option == "--find-caches") {
      findCaches = true;
    } else if (option == "--cache") {
      settings.CacheFolder = value();
      haveCache = true;
    } else if (option == "--copy") {
      settings.CopyFolder = value();
      haveCopy = true;
    } else if (option == "--ext") {
      settings.ExtendName = value();
      haveExt = true;
    } else if (option == "--all") {
      settings.ExtendAll = true;
    } else if (option == "--min-kb") {
      settings.MinSize = ParseInt32(option, value());
    } else if (option == "--max-kb") {
      settings.MaxSize = ParseInt32(option, value());
    } else if (option == "--old") {
      settings.OldCacheCopy = true;
    } else if (option == "--overwrite") {
      settings.NewOverWrite = true;
    } else if (option == "--pic") {
      ParsePictureLimits(value(), settings);
    } else if (option == "--passes") {
      options.Passes = ParseInt32(option, value());
    } else if (option == "--interval") {
      options.Interval = ParseSeconds(option, value());
    } else if (option == "--cpu-times") {
      options.CpuTimes = true;
    } else {
      throw UsageError("unknown option '" + std::string(option) + "'");
    }
  }
  if (findCaches) {
    if (arguments.size() > 1) throw UsageError("--find-caches takes no other option");
    return {Command::Kind::FindCaches, {}};
  }
  if (!haveCache || !haveCopy) throw UsageError("--cache and --copy are required");
  if (haveExt && settings.ExtendAll) throw UsageError("--ext and --all exclude each other");
  if (options.Passes < 1) throw UsageError("--passes takes a number of at least 1");
  return command;
}

// One line per cache, its cells those of the browse list's row.
int PrintBrowserCaches() {
  const auto files = kestrow::platform::MakeSystemFileSystem();
  const kestrow::engine::UserFolders folders =
      kestrow::engine::UserFoldersFrom(kestrow::platform::EnvironmentValue);
  const kestrow::platform::NumberSeparators separators = kestrow::platform::ReadNumberSeparators();
  for (const kestrow::engine::FoundCache& cache :
       kestrow::engine::FindBrowserCaches(*files, folders))
    std::printf("%s\n", kestrow::shell::FoundCacheLine(cache, separators).c_str());
  return kExitDone;
}

// The folder the run cannot go without that is not there, with its option; nothing when both are.
std::optional<std::string> MissingFolder(const CopySettings& settings,
                                         const kestrow::platform::FileSystem& files) {
  if (!files.FolderExists(settings.CacheFolder))
    return "the cache folder '" + settings.CacheFolder + "' (--cache) is not a folder";
  if (!files.FolderExists(settings.CopyFolder))
    return "the copy folder '" + settings.CopyFolder + "' (--copy) is not a folder";
  return std::nullopt;
}

// The processor seconds at a run's start, after its first pass and after its last, each taken
// before the run's memory is given back, which no pass pays for.
struct CpuMarks {
  double Start = CpuSeconds();
  double AfterFirst = 0;
  double End = 0;
};

// The first pass as Start makes it, then the timer's ticks.
CpuMarks MakeTicks(const Options& options, const kestrow::engine::PassServices& services) {
  CpuMarks marks;
  kestrow::engine::RunState state;
  LoopTimer timer;
  const kestrow::platform::SystemClock clock;
  kestrow::engine::RunController controller(options.Settings, state, timer, clock, services,
                                            kestrow::platform::MakeSystemChangeWatch());
  controller.StartRun();
  marks.AfterFirst = CpuSeconds();
  const auto interval = std::chrono::duration<double>(*options.Interval);
  for (std::int32_t tick = 1; tick < options.Passes; ++tick) {
    std::this_thread::sleep_for(interval);
    controller.OnTick();
  }
  marks.End = CpuSeconds();
  return marks;
}

// The run's preparation, then full passes one after the other.
CpuMarks MakeFullPasses(const Options& options, const kestrow::engine::PassServices& services) {
  CpuMarks marks;
  kestrow::engine::RunState state;
  kestrow::engine::PrepareRun(options.Settings, state, services.Files);
  state.RunStamp = kestrow::engine::StampText(kestrow::platform::SystemClock().Now());
  for (std::int32_t pass = 0; pass < options.Passes; ++pass) {
    kestrow::engine::ScanAndCopy(options.Settings, state, services);
    if (pass == 0) marks.AfterFirst = CpuSeconds();
  }
  marks.End = CpuSeconds();
  return marks;
}

// The first pass with the run's preparation, then the mean of the passes or ticks after it.
void PrintCpuTimes(const CpuMarks& marks, std::int32_t passes) {
  const double rest = marks.End - marks.AfterFirst;
  std::fprintf(stderr, "cpu-seconds first %.6f each-after %.9f after %d\n",
               marks.AfterFirst - marks.Start, passes > 1 ? rest / (passes - 1) : 0.0, passes - 1);
}

int RunPasses(const Options& options) {
  const auto files = kestrow::platform::MakeSystemFileSystem();
  if (const std::optional<std::string> missing = MissingFolder(options.Settings, *files)) {
    std::fprintf(stderr, "kestrow-pass: %s\n", missing->c_str());
    return kExitFailed;
  }
  PrintingObserver observer;
  const kestrow::engine::PassServices services{*files, observer,
                                               kestrow::platform::ReadNumberSeparators()};
  const CpuMarks marks =
      options.Interval ? MakeTicks(options, services) : MakeFullPasses(options, services);
  if (options.CpuTimes) PrintCpuTimes(marks, options.Passes);
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  Command command;
  try {
    command = ParseCommandLine(kestrow::platform::ProgramArguments(argc, argv));
  } catch (const UsageError& error) {
    std::fprintf(stderr, "kestrow-pass: %s\n%sTry 'kestrow-pass --help' for more.\n", error.what(),
                 kSynopsis);
    return kExitUsage;
  }
  try {
    switch (command.What) {
      case Command::Kind::Help: std::printf("%s\n%s", kSynopsis, kOptionsHelp); return kExitDone;
      case Command::Kind::FindCaches: return PrintBrowserCaches();
      case Command::Kind::Pass: return RunPasses(command.Pass);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kestrow-pass: %s\n", error.what());
  }
  return kExitFailed;
}
