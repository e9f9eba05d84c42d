// Ticks driven by change notice, on real folders and the system's change watch: an idle tick makes
// no file-system call and shows the same texts; a change is looked at alone; lost events, a lost
// watch and a folder that cannot be trusted bring full passes back; and over random histories of
// a cache folder the ticks copy, count and show exactly what full passes over a twin folder do.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/RunController.h"
#include "platform/ChangeWatch.h"
#include "platform/Paths.h"
#include "tests/support/BrowserCacheFixtures.h"
#include "tests/support/Fakes.h"
#include "tests/support/TempDir.h"
#include "tests/support/WrappedFileSystem.h"

namespace kestrow::engine {
namespace {

using test::TempDir;

constexpr std::time_t kFirstWrite = 1'700'000'000;

// The system's watch, with lost events and file systems it cannot trust on demand.
class TestWatch final : public platform::ChangeWatch {
 public:
  platform::WatchState Watch(const std::string& folder) override {
    ++watchCalls;
    return untrusted ? platform::WatchState::Untrusted : real_->Watch(folder);
  }
  bool ReportsOpens() const override { return real_->ReportsOpens(); }
  platform::FolderChanges Read() override {
    platform::FolderChanges changes = real_->Read();
    if (loseEvents) {
      // As a queue that overflowed: what was in it is gone, and the loss is said.
      changes = platform::FolderChanges{true, {}};
      loseEvents = false;
    }
    return changes;
  }
  void Clear() override { real_->Clear(); }

  bool untrusted = false;
  bool loseEvents = false;
  int watchCalls = 0;

 private:
  std::unique_ptr<platform::ChangeWatch> real_ = platform::MakeSystemChangeWatch();
};

// A cache folder, its copy folder and a run over them, on change notice or with full passes.
struct Side {
  explicit Side(bool quiet, bool withoutLeases = false) {
    files.withoutLeases = withoutLeases;
    settings.CacheFolder = cache.Path();
    settings.CopyFolder = copy.Path();
    settings.OldCacheCopy = true;
    settings.MinSize = 1;
    settings.MaxSize = 4;
    std::unique_ptr<platform::ChangeWatch> ownWatch;
    if (quiet) {
      auto made = std::make_unique<TestWatch>();
      watch = made.get();
      ownWatch = std::move(made);
    }
    controller = std::make_unique<RunController>(settings, state, timer, clock,
                                                 PassServices{files, observer, {",", "."}},
                                                 std::move(ownWatch));
  }

  std::string InCache(const std::string& name) const { return cache / name; }

  TempDir cache;
  TempDir copy;
  test::WrappedFileSystem files;
  test::RecordingObserver observer;
  test::FakeTimer timer;
  test::FakeClock clock;
  CopySettings settings = CopySettings::WithDefaults();
  RunState state;
  TestWatch* watch = nullptr;
  std::unique_ptr<RunController> controller;
};

void Put(const Side& side, const std::string& name, std::size_t bytes, char fill,
         std::time_t when) {
  test::WriteFile(side.InCache(name), std::string(bytes, fill));
  test::SetLastWrite(side.InCache(name), when);
}

std::string CacheFolderCalls(const test::WrappedFileSystem& files, const std::string& folder) {
  std::string calls;
  for (const std::string& call : files.calls)
    if (call.find(folder) != std::string::npos) calls += call + "\n";
  return calls;
}

// A side that has made its first pass over three files and settled.
struct Settled {
  Settled() {
    for (const char* name : {"a.jpg", "b.gif", "c.htm"}) Put(side, name, 2000, 'a', kFirstWrite);
    side.controller->StartRun();
    side.controller->OnTick();  // the copies' own changes to the copy folder
    side.files.calls.clear();
    side.observer.calls.clear();
  }
  Side side{true};
};

TEST(QuietPassesTest, AnIdleTickMakesNoFileSystemCallAndShowsTheSameTexts) {
  Settled settled;
  Side& side = settled.side;
  const std::string statusLine = side.observer.statusLine;
  const std::string trayHint = side.observer.trayHint;
  ASSERT_EQ(side.state.CopiedCount, 3);

  for (int tick = 0; tick < 3; ++tick) side.controller->OnTick();

  EXPECT_EQ(side.files.calls, std::vector<std::string>{});
  EXPECT_EQ(side.observer.calls,
            (std::vector<std::string>{"picture", "access-timer", "summaries", "picture",
                                      "access-timer", "summaries", "picture", "access-timer",
                                      "summaries"}));
  EXPECT_EQ(side.observer.statusLine, statusLine);
  EXPECT_EQ(side.observer.trayHint, trayHint);
}

TEST(QuietPassesTest, APassOpensMoreFilesThanTheWatchQueuesWithoutLosingTrack) {
  Side side(true);
  if (!side.watch->ReportsOpens()) GTEST_SKIP() << "the pass's own opens go unreported";
  // Each file measured is an open and a close reported, more than the 16384 events Linux queues.
  for (int file = 0; file < 9000; ++file)
    test::WriteFile(side.cache / ("f" + std::to_string(file) + ".css"), "");
  side.controller->StartRun();
  side.files.calls.clear();

  side.controller->OnTick();

  EXPECT_EQ(side.files.calls, std::vector<std::string>{});
}

TEST(QuietPassesTest, ATickLooksOnlyAtTheFileThatChanged) {
  Settled settled;
  Side& side = settled.side;
  Put(side, "d.jpg", 3000, 'd', kFirstWrite);

  side.controller->OnTick();

  EXPECT_EQ(side.state.CopiedCount, 4);
  EXPECT_EQ(test::ReadFile(side.copy / "d.jpg"), std::string(3000, 'd'));
  EXPECT_EQ(side.files.CallCount("ListNormalFiles"), 0);
  EXPECT_EQ(CacheFolderCalls(side.files, side.cache.Path()),
            "ListedFileNamed " + side.InCache("d.jpg") + "\nExclusiveFileSize " +
                side.InCache("d.jpg") + "\nCopyReplacing " + side.InCache("d.jpg") + "\n");
}

TEST(QuietPassesTest, AFileHeldOpenIsCopiedAtTheTickAfterItsClose) {
  Settled settled;
  Side& side = settled.side;
  Put(side, "d.jpg", 3000, 'd', kFirstWrite);
  auto held = std::make_unique<test::HeldOpen>(side.InCache("d.jpg"));
  ASSERT_TRUE(held->Holding());

  side.controller->OnTick();
  EXPECT_EQ(side.state.CopiedCount, 3);
  side.files.calls.clear();
  side.controller->OnTick();
  if (side.watch->ReportsOpens()) {
    EXPECT_EQ(side.files.calls, std::vector<std::string>{}) << "held, and its close not reported";
  } else {
    EXPECT_EQ(side.files.CallCount("ExclusiveFileSize", side.InCache("d.jpg")), 1)
        << "held, and measured again since a close goes unreported";
    EXPECT_EQ(side.files.CallCount("ListNormalFiles"), 0);
  }

  held.reset();
  side.controller->OnTick();
  EXPECT_EQ(side.state.CopiedCount, 4);
}

TEST(QuietPassesTest, LostEventsLostWatchesAndUntrustedFoldersBringFullPasses) {
  struct Case {
    const char* what;
    std::function<void(Side&)> happen;
    int fullPasses;  // of the next two ticks
  };
  const Case cases[] = {
      {"nothing", [](Side&) {}, 0},
      {"lost events", [](Side& side) { side.watch->loseEvents = true; }, 1},
      // Windows watches the folder through a handle that follows it, and finds the same folder at
      // its path again: nothing was lost.
      {"cache folder moved away and back",
       [](Side& side) {
         const std::string away = side.cache.Path() + "-away";
         ASSERT_EQ(std::rename(side.cache.Path().c_str(), away.c_str()), 0);
         ASSERT_EQ(std::rename(away.c_str(), side.cache.Path().c_str()), 0);
       },
#ifdef _WIN32
       0},
#else
       1},
#endif
      {"untrusted file system",
       [](Side& side) {
         side.watch->untrusted = true;
         side.watch->loseEvents = true;  // as the watch is set up again
       },
       2},
  };
  for (const Case& c : cases) {
    Settled settled;
    Side& side = settled.side;
    c.happen(side);
    side.controller->OnTick();
    side.controller->OnTick();
    EXPECT_EQ(side.files.CallCount("ListNormalFiles", side.cache.Path()), c.fullPasses) << c.what;
    EXPECT_EQ(side.state.CopiedCount, 3) << c.what;
  }
}

// The copy folder deleted and made again while the run goes on: the count is of the folder as it
// stands, and what it no longer holds is copied again, on change notice and with full passes.
TEST(QuietPassesTest, ACopyFolderMadeAgainIsCountedAsItStandsAndFilledAgain) {
  struct Case {
    const char* what;
    bool quiet;
    bool tickWhileGone;
  };
  const Case cases[] = {
      {"full passes, a tick between", false, true},
#ifndef _WIN32
      // Under wine a folder deleted while the watch holds it cannot be made again within the
      // test; and wine, on a file system that numbers the new folder as the old, keeps no
      // creation time that tells them apart (real Windows numbers every folder anew).
      {"on change notice, a tick between", true, true},
      {"on change notice, made again at once", true, false},
      {"full passes, made again at once", false, false},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Side side(c.quiet);
    for (const char* name : {"a.jpg", "b.gif", "c.htm"}) Put(side, name, 2000, 'a', kFirstWrite);
    side.controller->StartRun();
    side.controller->OnTick();
    const std::string statusLine = side.observer.statusLine;
    ASSERT_NE(statusLine.find("ｺﾋﾟｰ先ﾌｫﾙﾀﾞ:3(5.9KB)"), std::string::npos) << statusLine;

    std::filesystem::remove_all(side.copy.Path());
    if (c.tickWhileGone) side.controller->OnTick();
    test::MakeFolder(side.copy.Path());
    side.controller->OnTick();

    EXPECT_EQ(test::FolderEntries(side.copy.Path()).size(), 3u);
    EXPECT_EQ(side.state.CopiedCount, 6);
    EXPECT_NE(side.observer.statusLine.find("ｺﾋﾟｰ先ﾌｫﾙﾀﾞ:3(5.9KB)"), std::string::npos)
        << side.observer.statusLine;
  }
}

#ifndef _WIN32
// A link on the cache folder's path, or on the copy folder's, pointed at another folder (as
// `ln -s B link.new && mv -T link.new link` does) reaches no watch: the next tick still looks at
// the folders the paths lead to now.
TEST(QuietPassesTest, ATickFollowsAFolderPathThatLeadsToAnotherFolder) {
  for (const bool copyFolder : {false, true}) {
    SCOPED_TRACE(copyFolder ? "copy folder" : "cache folder");
    Side side(true);
    TempDir links;
    TempDir other;
    const std::string link = links / "link";
    std::filesystem::create_directory_symlink(copyFolder ? side.copy.Path() : side.cache.Path(),
                                              link);
    (copyFolder ? side.settings.CopyFolder : side.settings.CacheFolder) = link;
    Put(side, "a.jpg", 2000, 'a', kFirstWrite);
    side.controller->StartRun();
    side.controller->OnTick();
    ASSERT_EQ(side.state.CopiedCount, 1);
    if (!copyFolder)
      for (const char* name : {"b.jpg", "c.gif"}) test::WriteFile(other / name, std::string(2000, 'b'));

    std::filesystem::create_directory_symlink(other.Path(), link + ".new");
    std::filesystem::rename(link + ".new", link);
    side.controller->OnTick();

    const std::string copies = copyFolder ? other.Path() : side.copy.Path();
    EXPECT_EQ(test::FolderEntries(copies).size(), copyFolder ? 1u : 3u);
    EXPECT_EQ(side.state.CopiedCount, copyFolder ? 2 : 3);
    const std::string counted = copyFolder ? "ｺﾋﾟｰ先ﾌｫﾙﾀﾞ:1(" : "ｷｬｯｼｭﾌｫﾙﾀﾞ:2(";
    EXPECT_NE(side.observer.statusLine.find(counted), std::string::npos)
        << side.observer.statusLine;
  }
}
#endif

TEST(QuietPassesTest, AStoreOfManyEntriesIsReadAgainWhenItChangesAndCopiesNothingTwice) {
  for (const char* fixture : {"chromium-blockfile", "chromium-sql"}) {
    Side side(true);
    const std::string root = side.cache / "Cache";
    std::filesystem::create_directories(root);
    std::filesystem::copy(test::BrowserFixturesFolder() + "/" + fixture + "/Cache_Data",
                          root + "/Cache_Data", std::filesystem::copy_options::recursive);
    side.settings.CacheFolder = root;
    side.settings.ExtendAll = true;
    side.settings.MaxSize = 1000;
    side.controller->StartRun();
    side.controller->OnTick();  // the copies' own changes to the copy folder
    side.controller->OnTick();  // the store's files, opened by SQLite, are measured again
    const std::int32_t copied = side.state.CopiedCount;
    const std::vector<std::string> copies = test::FolderEntries(side.copy.Path());
    ASSERT_GT(copied, 0) << fixture;
    side.files.calls.clear();
    side.controller->OnTick();
    EXPECT_EQ(side.files.calls, std::vector<std::string>{}) << fixture;

    const std::string storeFile = std::string(fixture) == "chromium-sql" ? "sqldb0" : "index";
    test::SetLastWrite(root + "/Cache_Data/" + storeFile, kFirstWrite);
    side.controller->OnTick();

    EXPECT_EQ(side.files.CallCount("ListedFileNamed",
                                   platform::JoinPath(platform::JoinPath(root, "Cache_Data"),
                                                      storeFile)),
              1)
        << fixture;
    EXPECT_EQ(side.files.CallCount("WriteNewReplacing"), 0) << fixture;
    EXPECT_EQ(side.state.CopiedCount, copied) << fixture;
    EXPECT_EQ(test::FolderEntries(side.copy.Path()), copies) << fixture;
  }
}

TEST(QuietPassesTest, AnUnvouchedFileIsCopiedOnceItHeldStillAPassWithNothingElseChanging) {
  Side side(true, true);
  Put(side, "a.jpg", 2000, 'a', kFirstWrite);
  side.controller->StartRun();
  EXPECT_EQ(side.state.CopiedCount, 0) << "not yet seen holding still";

  side.controller->OnTick();

  EXPECT_EQ(side.state.CopiedCount, 1);
}

TEST(QuietPassesTest, ACopyThatFailedIsTriedAgainAtTheNextTick) {
  Side side(true);
  Put(side, "a.jpg", 2000, 'a', kFirstWrite);
  side.files.copyOutcome = test::WrappedFileSystem::CopyOutcome::ReportFailure;
  side.controller->StartRun();
  EXPECT_EQ(side.state.CopiedCount, 0);
  side.files.copyOutcome = test::WrappedFileSystem::CopyOutcome::Perform;

  side.controller->OnTick();

  EXPECT_EQ(side.state.CopiedCount, 1);
}

TEST(QuietPassesTest, ACacheFileThatCannotBeReadMakesNoPassUntilItChanges) {
  Settled settled;
  Side& side = settled.side;
  Put(side, "d.jpg", 2000, 'd', kFirstWrite);
  side.files.unreadable.insert(side.InCache("d.jpg"));
  side.controller->OnTick();
  // What Windows reports of the writing of d.jpg may come after that tick began.
  side.controller->OnTick();
  const std::string statusLine = side.observer.statusLine;
  ASSERT_NE(statusLine.find("ｺﾋﾟｰ失敗:1(読み取り権限なし)"), std::string::npos) << statusLine;
  side.files.calls.clear();

  for (int tick = 0; tick < 3; ++tick) side.controller->OnTick();

  // Where opens go unreported, a file that cannot be opened is measured again at each tick, as one
  // held elsewhere is, and nothing more.
  std::vector<std::string> measures;
  if (!side.watch->ReportsOpens()) measures.assign(3, "ExclusiveFileSize " + side.InCache("d.jpg"));
  EXPECT_EQ(side.files.calls, measures);
  EXPECT_EQ(side.observer.statusLine, statusLine);

  side.files.unreadable.clear();
  Put(side, "d.jpg", 2000, 'd', kFirstWrite);
  side.controller->OnTick();
  EXPECT_EQ(side.state.CopiedCount, 4);
  EXPECT_EQ(side.observer.statusLine.find("ｺﾋﾟｰ失敗"), std::string::npos)
      << side.observer.statusLine;
}

TEST(QuietPassesTest, ACopyThatKeepsFailingIsTriedAgainAloneAtEveryTick) {
  Settled settled;
  Side& side = settled.side;
  Put(side, "d.jpg", 2000, 'd', kFirstWrite);
  side.files.copyOutcome = test::WrappedFileSystem::CopyOutcome::ReportNoPermission;
  side.controller->OnTick();
  side.files.calls.clear();

  side.controller->OnTick();

  EXPECT_EQ(side.files.CallCount("CopyReplacing", side.InCache("d.jpg")), 1);
  EXPECT_EQ(side.files.CallCount("CopyReplacing"), 1);
  EXPECT_EQ(side.files.CallCount("ListNormalFiles"), 0);
  EXPECT_NE(side.observer.statusLine.find("ｺﾋﾟｰ失敗:1(書き込み権限なし)"), std::string::npos)
      << side.observer.statusLine;
}

// Random histories of one cache folder, played on twin folders: one run ticks on change notice,
// the other makes full passes. After every tick both hold the same copies, counts and texts.
class Twins {
 public:
  Twins(unsigned seed, bool withoutLeases, bool overwrite)
      : random_(seed), quiet_(true, withoutLeases), full_(false, withoutLeases) {
    for (Side* side : {&quiet_, &full_}) side->settings.NewOverWrite = overwrite;
  }

  void Run(int steps) {
    quiet_.controller->StartRun();
    full_.controller->StartRun();
    Compare("start");
    for (step_ = 1; step_ <= steps; ++step_) {
      const std::string what = Step();
      quiet_.controller->OnTick();
      full_.controller->OnTick();
      Compare(what);
      if (testing::Test::HasFailure()) return;
    }
  }

 private:
  std::string Pick() {
    static const char* const names[] = {"a.jpg", "b.jpg", "c.gif", "d.gif", "e.htm",
                                        "f.htm", "g.css", "h.jpg", "i.gif", "j.htm"};
    return names[std::uniform_int_distribution<std::size_t>(0, std::size(names) - 1)(random_)];
  }

  std::string Step() {
    const std::string name = Pick();
    const int kind = std::uniform_int_distribution<int>(0, 10)(random_);
    const std::time_t when = kFirstWrite + 2 * step_;
    const auto bytes = std::uniform_int_distribution<std::size_t>(0, 6000)(random_);
    const char fill = static_cast<char>('a' + step_ % 26);
    switch (kind) {
      case 0:
      case 1:
      case 2:
        for (Side* side : {&quiet_, &full_}) Put(*side, name, bytes, fill, when);
        return "write " + name;
      case 3:
        // Where opens go unreported, a program that starts holding a file it did not write goes
        // unnoticed until the file changes; the browser holds what it writes.
        for (Side* side : {&quiet_, &full_}) {
          if (!quiet_.watch->ReportsOpens()) Put(*side, name, bytes, fill, when);
          held_[side][name] = std::make_unique<test::HeldOpen>(side->InCache(name));
        }
        return "hold " + name;
      case 4:
        for (Side* side : {&quiet_, &full_}) held_[side].erase(name);
        return "close " + name;
      case 5:
        for (Side* side : {&quiet_, &full_}) std::remove(side->InCache(name).c_str());
        return "delete " + name;
      case 6: {
        const std::string to = Pick();
        for (Side* side : {&quiet_, &full_})
          std::rename(side->InCache(name).c_str(), side->InCache(to).c_str());
        return "rename " + name + " " + to;
      }
      case 7:
        quiet_.watch->loseEvents = true;
        for (Side* side : {&quiet_, &full_}) Put(*side, name, bytes, fill, when);
        return "overflow, write " + name;
      case 8: {
        const std::string away = quiet_.cache.Path() + "-away";
        std::rename(quiet_.cache.Path().c_str(), away.c_str());
        std::rename(away.c_str(), quiet_.cache.Path().c_str());
        return "cache folder moved away and back";
      }
      case 9: {
        // A browser writes and evicts many entries between two ticks.
        std::string many = "many:";
        for (int change = 0; change < 6; ++change) {
          const std::string one = Pick();
          const bool remove = std::uniform_int_distribution<int>(0, 1)(random_) == 0;
          for (Side* side : {&quiet_, &full_}) {
            if (remove)
              std::remove(side->InCache(one).c_str());
            else
              Put(*side, one, bytes + change, fill, when);
          }
          many += (remove ? " delete " : " write ") + one;
        }
        return many;
      }
      default:
        return "nothing";
    }
  }

  void Compare(const std::string& what) {
    const std::string where = "step " + std::to_string(step_) + ": " + what;
    EXPECT_EQ(quiet_.observer.statusLine, full_.observer.statusLine) << where;
    EXPECT_EQ(quiet_.observer.trayHint, full_.observer.trayHint) << where;
    EXPECT_EQ(quiet_.state.CopiedCount, full_.state.CopiedCount) << where;
    EXPECT_EQ(quiet_.state.CopiedBytes, full_.state.CopiedBytes) << where;
    const std::vector<std::string> copies = test::FolderEntries(full_.copy.Path());
    ASSERT_EQ(test::FolderEntries(quiet_.copy.Path()), copies) << where;
    for (const std::string& name : copies)
      EXPECT_EQ(test::ReadFile(quiet_.copy / name), test::ReadFile(full_.copy / name))
          << where << ", copy " << name;
  }

  std::mt19937 random_;
  Side quiet_;
  Side full_;
  std::map<Side*, std::map<std::string, std::unique_ptr<test::HeldOpen>>> held_;
  int step_ = 0;
};

TEST(QuietPassesTest, TicksOnChangeNoticeCopyCountAndShowWhatFullPassesDo) {
#ifdef _WIN32
  constexpr unsigned kSeeds = 2;  // each file call is slow under wine
#else
  constexpr unsigned kSeeds = 12;
#endif
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Twins(seed, seed % 3 == 0, seed % 2 == 0).Run(120);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace kestrow::engine
