// kestrow-pass: prepares a run and makes passes over a cache folder with the real file-system layer,
// printing the status line after each pass, so that a pass can be timed against other tools. With
// --interval the passes after the first are the ticks of the program's timer, on its path driven
// by change notice, so that a tick can be timed and tested without a window. With --find-caches it
// prints the current user's browser caches instead, one line each.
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

namespace {

using kestrow::engine::CopySettings;

// Printed after the message of any UsageError. --find-caches is shown as an alternative because
// main accepts it only as the sole argument.
constexpr const char* kUsage =
    "usage: kestrow-pass --cache DIR --copy DIR [--ext LIST | --all] [--min-kb N] [--max-kb N] "
    "[--old] [--overwrite] [--pic MINW,MAXW,MINH,MAXH] [--passes N] [--interval SECONDS] "
    "[--cpu-times] | --find-caches";

// It has its own type so that main's catch reports only malformed arguments, with exit code 2; any
// other exception still passes out of main.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Stands in for the window. Of the two summaries only the status line is printed, and stdout is
// flushed after it so each pass's line reaches a pipe at once rather than waiting in the stdio
// buffer.
class PrintingObserver final : public kestrow::engine::PassObserver {
 public:
  void ShowCopyingPicture() override {}
  void EnableAccessTimer() override {}
  void ShowSummaries(const std::string& statusLine, const std::string&) override {
    std::printf("%s\n", statusLine.c_str());
    std::fflush(stdout);
  }
};

// The whole text must parse as a decimal int32. "12kb", "", "+3" and values past the int32 range
// all throw, while a leading minus is accepted.
std::int32_t ParseInt32(std::string_view option, std::string_view text) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw UsageError(std::string(option) + " takes a whole number, not '" + std::string(text) + "'");
  return value;
}

// Splits at commas. Because the loop runs while start is at most the size, "10,20,30,40" yields
// pieces starting at 0, 3, 6 and 9 and then stops at start 12. A trailing comma or an empty text
// yields an empty piece, which ParseInt32 rejects.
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

// std::from_chars ignores the locale that main sets, so "1.5" is read the same everywhere. The
// test !(value >= 0) refuses negatives and also a parsed "nan", for which every comparison is
// false.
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

// The program's timer as the run controller sets it; the ticks are made by the loop in main.
class LoopTimer final : public kestrow::engine::Timer {
 public:
  // The controller sets and reads these, but nothing here acts on them: main's loop sleeps the
  // --interval time and calls OnTick whether or not the timer is enabled.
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

// Each option that takes a value pulls it through the value lambda. The checks for required and
// conflicting options run only after every argument is read, so their order on the command line
// does not matter. A repeated option keeps its last value. Example: "--cache a --copy" throws
// "--copy needs a value".
Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  CopySettings& settings = options.Settings;
  bool haveCache = false;
  bool haveCopy = false;
  bool haveExt = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view option = arguments[i];
    // Advancing i here makes the loop's own ++i step past the value, so "--cache --copy" takes
    // "--copy" as the cache folder.
    const auto value = [&]() -> std::string_view {
      if (i + 1 >= arguments.size()) throw UsageError(std::string(option) + " needs a value");
      return arguments[++i];
    };
    if (option == "--cache") {
      settings.CacheFolder = value();
      haveCache = true;
    } else if (option == "--copy") {
      settings.CopyFolder = value();
      haveCopy = true;
    } else if (option == "--ext") {
      settings.ExtendName = value();
      // haveExt records that --ext was given at all, even with the default list, so that it can be
      // refused next to --all.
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
  if (!haveCache || !haveCopy) throw UsageError("--cache and --copy are required");
  if (haveExt && settings.ExtendAll) throw UsageError("--ext and --all exclude each other");
  // Passes counts the first pass as well, so with --interval a value of 1 makes no tick.
  if (options.Passes < 1) throw UsageError("--passes takes a number of at least 1");
  return options;
}

// One line per cache, its fields apart by tabs, as scripts read them: browser, profile, format,
// path.
int PrintBrowserCaches() {
  const auto files = kestrow::platform::MakeSystemFileSystem();
  const kestrow::engine::UserFolders folders =
      kestrow::engine::UserFoldersFrom(kestrow::platform::EnvironmentValue);
  // The format word is printed by its length with %.*s, so it need not end in a zero byte.
  for (const kestrow::engine::FoundCache& cache : kestrow::engine::FindBrowserCaches(*files, folders))
    std::printf("%s\t%s\t%.*s\t%s\n", cache.Browser.c_str(), cache.Profile.c_str(),
                static_cast<int>(kestrow::engine::FormatWord(cache.Format).size()),
                kestrow::engine::FormatWord(cache.Format).data(), cache.Path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The locale is taken from the environment before anything else runs, so it is already in force
  // when the number separators are read for the services.
  std::setlocale(LC_ALL, "");
  const std::vector<std::string> arguments = kestrow::platform::ProgramArguments(argc, argv);
  // Only this exact single argument selects the cache listing. Combined with any other option,
  // "--find-caches" reaches ParseOptions and is refused as unknown.
  if (arguments == std::vector<std::string>{"--find-caches"}) return PrintBrowserCaches();
  Options options;
  try {
    options = ParseOptions(arguments);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "kestrow-pass: %s (%s)\n", error.what(), kUsage);
    return 2;
  }

  const auto files = kestrow::platform::MakeSystemFileSystem();
  PrintingObserver observer;
  const kestrow::engine::PassServices services{*files, observer,
                                               kestrow::platform::ReadNumberSeparators()};
  const CopySettings& settings = options.Settings;
  kestrow::engine::RunState state;
  // std::clock counts processor time, so the sleeps between ticks add nothing to these figures.
  const double start = CpuSeconds();
  double afterFirst = start;
  double end = start;  // before the run's memory is given back, which no tick pays for
  if (options.Interval) {
    LoopTimer timer;
    const kestrow::platform::SystemClock clock;
    kestrow::engine::RunController controller(settings, state, timer, clock, services,
                                              kestrow::platform::MakeSystemChangeWatch());
    // StartRun makes the first pass, so afterFirst is read right after it. The loop then makes the
    // remaining Passes - 1 ticks, each after a full interval of sleep.
    controller.StartRun();
    afterFirst = CpuSeconds();
    const auto interval = std::chrono::duration<double>(*options.Interval);
    for (std::int32_t tick = 1; tick < options.Passes; ++tick) {
      std::this_thread::sleep_for(interval);
      controller.OnTick();
    }
    end = CpuSeconds();
  } else {
    // Without --interval, the run is prepared and stamped once, and every pass then works on the
    // same state with the same stamp.
    kestrow::engine::PrepareRun(settings, state, *files);
    state.RunStamp = kestrow::engine::StampText(kestrow::platform::SystemClock().Now());
    for (std::int32_t pass = 0; pass < options.Passes; ++pass) {
      kestrow::engine::ScanAndCopy(settings, state, services);
      if (pass == 0) afterFirst = CpuSeconds();
    }
    end = CpuSeconds();
  }
  // Example: start 0.2, afterFirst 0.7, end 2.7 and Passes 5 print first 0.500000, each-after 0.5
  // and after 4. With Passes 1 the mean is printed as 0.
  if (options.CpuTimes) {
    // The first pass with the run's preparation, then the mean of the passes or ticks after it.
    const double rest = end - afterFirst;
    std::fprintf(stderr, "cpu-seconds first %.6f each-after %.9f after %d\n", afterFirst - start,
                 options.Passes > 1 ? rest / (options.Passes - 1) : 0.0, options.Passes - 1);
  }
  return 0;
}
