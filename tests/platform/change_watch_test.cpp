// The Linux change watch on real folders: what each kind of change reports, that listing a folder
// and its own opens are no news, and that a lost queue, a deleted folder or a folder above that
// moved, and a path that leads to another folder (a link pointed elsewhere, a mount) mean everything
// must be looked at again. The Windows watch, which reports no opens, is
// tested through the ticks it drives (tests/engine/quiet_passes_test.cpp).
#include "platform/ChangeWatch.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace kestrow::platform {
namespace {

using test::TempDir;

// The reported names as "name" or "name (access)"; how many of each the kernel sends is its own
// affair.
std::set<std::string> Described(const FolderChanges& changes, const std::string& folder) {
  std::set<std::string> described;
  for (const FolderChange& change : changes.Names) {
    EXPECT_EQ(change.Folder, folder);
    described.insert(change.Name + (change.AccessOnly ? " (access)" : ""));
  }
  return described;
}

void OpenAndClose(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
}

TEST(ChangeWatchTest, ReportsEachChangedNameAndTellsOpensFromChanges) {
  TempDir dir;
  test::WriteFile(dir / "old.jpg", "x");
  const auto watch = MakeSystemChangeWatch();
  ASSERT_EQ(watch->Watch(dir.Path()), WatchState::Watched);
  EXPECT_TRUE(watch->ReportsOpens());

  struct Case {
    const char* what;
    std::function<void()> happen;
    std::set<std::string> reported;
  };
  const Case cases[] = {
      {"nothing", [] {}, {}},
      {"listing the folder",
       [&] {
         DIR* listed = ::opendir(dir.Path().c_str());
         while (::readdir(listed) != nullptr) {
         }
         ::closedir(listed);
       },
       {}},
      {"open and close", [&] { OpenAndClose(dir / "old.jpg"); },
       {"old.jpg (access)"}},
      {"new file", [&] { test::WriteFile(dir / "new.jpg", "y"); },
       {"new.jpg", "new.jpg (access)"}},
      {"times set", [&] { test::SetLastWrite(dir / "new.jpg", 1'700'000'000); }, {"new.jpg"}},
      {"rename", [&] { std::rename((dir / "new.jpg").c_str(), (dir / "moved.jpg").c_str()); },
       {"new.jpg", "moved.jpg"}},
      {"delete", [&] { std::remove((dir / "moved.jpg").c_str()); }, {"moved.jpg"}},
      {"subfolder", [&] { test::MakeFolder(dir / "sub"); }, {"sub"}},
  };
  for (const Case& c : cases) {
    c.happen();
    const FolderChanges changes = watch->Read();
    EXPECT_FALSE(changes.Everything) << c.what;
    EXPECT_EQ(Described(changes, dir.Path()), c.reported) << c.what;
  }
}

TEST(ChangeWatchTest, LostTrackMeansEverything) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> happen;
  };
  const Case cases[] = {
      {"queue overflowed",
       [](const std::string& folder) {
         test::WriteFile(folder + "/f", "x");
         for (int open = 0; open < 20000; ++open) OpenAndClose(folder + "/f");
       }},
      {"folder deleted", [](const std::string& folder) { std::filesystem::remove_all(folder); }},
      {"folder moved",
       [](const std::string& folder) { std::rename(folder.c_str(), (folder + "-moved").c_str()); }},
      {"folder above moved",
       [](const std::string& folder) {
         const std::string above = std::filesystem::path(folder).parent_path().string();
         std::rename(above.c_str(), (above + "-moved").c_str());
         std::rename((above + "-moved").c_str(), above.c_str());
       }},
      {"folder's permissions changed",
       [](const std::string& folder) { std::filesystem::permissions(folder, std::filesystem::perms::owner_all); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string folder = dir / "above" + "/watched";
    std::filesystem::create_directories(folder);
    const auto watch = MakeSystemChangeWatch();
    ASSERT_EQ(watch->Watch(folder), WatchState::Watched) << c.what;
    c.happen(folder);
    EXPECT_TRUE(watch->Read().Everything) << c.what;
  }
}

// A link on the watched folder's path pointed elsewhere, as `ln -s B link.new && mv -T link.new
// link` does, reaches no watch: the folder the path leads to changed all the same.
TEST(ChangeWatchTest, APathLeadingToAnotherFolderMeansEverything) {
  TempDir dir;
  test::MakeFolder(dir / "a");
  test::MakeFolder(dir / "b");
  std::filesystem::create_directory_symlink(dir / "a", dir / "link");
  const auto watch = MakeSystemChangeWatch();
  ASSERT_EQ(watch->Watch(dir / "link"), WatchState::Watched);
  ASSERT_FALSE(watch->Read().Everything);
  std::filesystem::create_directory_symlink(dir / "b", dir / "link.new");
  std::filesystem::rename(dir / "link.new", dir / "link");
  EXPECT_TRUE(watch->Read().Everything);
  EXPECT_TRUE(watch->Read().Everything) << "until the watch is set up again";
  watch->Clear();
  ASSERT_EQ(watch->Watch(dir / "link"), WatchState::Watched);
  EXPECT_FALSE(watch->Read().Everything);
}

// A file system mounted over the watched folder, or over a folder on its path, hides it without a
// word from its watch.
TEST(ChangeWatchTest, AFileSystemMountedOverTheFolderOrItsPathMeansEverything) {
  if (!test::RunInChild([] { return test::EnterOwnMountNamespace(); }))
    GTEST_SKIP() << "mounting takes root or a user namespace of one's own, and neither is allowed";
  for (const char* where : {"above/watched", "above"}) {
    TempDir dir;
    const std::string watched = dir / "above/watched";
    std::filesystem::create_directories(watched);
    const std::string mountPoint = dir / where;
    EXPECT_TRUE(test::RunInChild([&] {
      if (!test::EnterOwnMountNamespace()) return false;
      const auto watch = MakeSystemChangeWatch();
      if (watch->Watch(watched) != WatchState::Watched || watch->Read().Everything) return false;
      return test::MountEmptyFileSystem(mountPoint) && watch->Read().Everything;
    })) << where;
  }
}

TEST(ChangeWatchTest, AMissingFolderIsUnwatchableUntilItIsThere) {
  TempDir dir;
  const auto watch = MakeSystemChangeWatch();
  EXPECT_EQ(watch->Watch(dir / "later"), WatchState::Unwatchable);
  test::MakeFolder(dir / "later");
  EXPECT_EQ(watch->Watch(dir / "later"), WatchState::Watched);
}

TEST(ChangeWatchTest, ClearStopsEveryWatch) {
  TempDir dir;
  const auto watch = MakeSystemChangeWatch();
  ASSERT_EQ(watch->Watch(dir.Path()), WatchState::Watched);
  test::WriteFile(dir / "before.jpg", "x");
  watch->Clear();
  test::WriteFile(dir / "after.jpg", "x");
  const FolderChanges changes = watch->Read();
  EXPECT_FALSE(changes.Everything);
  EXPECT_TRUE(changes.Names.empty());
}

}  // namespace
}  // namespace kestrow::platform

#endif
