// Tests of the single-instance guard: one holder per user, the request to come forward, recovery
// from a killed holder, owners that claim nothing and the private folder the lock lives in.
#include "shell/qt/SingleOrg.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/shell/offscreen_app.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace kestrow::qt {
namespace {

using kestrow::test::FileExists;
using kestrow::test::MakeFolder;
using kestrow::test::ScopedEnv;
using kestrow::test::TempDir;

// Bounds for waiting on another process or on a request in flight; never slept through.
constexpr int kWaitMs = 10000;

// Runs single_org_peer with the test's environment and reads its report lines.
class Peer {
 public:
  Peer() {
    // A macro, so its value is fixed when this file is compiled. The peer inherits this process's
    // environment, including the fixture's XDG_RUNTIME_DIR.
    process_.setProgram(QStringLiteral(KESTROW_SINGLE_ORG_PEER));
    process_.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process_.start();
  }
  ~Peer() {
    // Killed and waited for, so no peer outlives its test and holds the name into the next one.
    process_.kill();
    process_.waitForFinished(kWaitMs);
  }

  // The next line of the peer's report, or "" when none came in time.
  QString NextLine() {
    // Data may come in pieces, so this waits until a whole line is there. Each wait is bounded by
    // kWaitMs, and a timeout gives the empty string the tests compare against.
    while (!process_.canReadLine()) {
      if (!process_.waitForReadyRead(kWaitMs)) return QString();
    }
    // trimmed drops the line's newline.
    return QString::fromUtf8(process_.readLine()).trimmed();
  }
  QProcess& Process() { return process_; }

 private:
  QProcess process_;
};

class SingleOrgTest : public ::testing::Test {
 protected:
  std::string LockFile() const { return runtime_ / "TKestrowMainForm.lock"; }

  TempDir runtime_;
  // Declared after runtime_, so it is built once that folder exists and destroyed before it. Every
  // guard in the fixture looks in the test's own folder, never at a real running copy.
  const ScopedEnv runtimeVariable_{"XDG_RUNTIME_DIR", runtime_.Path()};
};

TEST_F(SingleOrgTest, SecondGuardInTheSameProcessAsksTheFirstToComeForward) {
  QWidget firstForm;
  const auto* first = new TSingleOrg(&firstForm);
  // Attached before the second guard exists, so the request cannot arrive unobserved.
  QSignalSpy requests(first, &TSingleOrg::activationRequested);
  QWidget secondForm;
  const auto* second = new TSingleOrg(&secondForm);

  EXPECT_TRUE(first->HoldsName()) << "first";
  EXPECT_FALSE(first->IsSecondCopy()) << "first";
  EXPECT_TRUE(second->IsSecondCopy()) << "second";
  EXPECT_FALSE(second->HoldsName()) << "second";
  // The request arrives through the event loop; wait spins it until the signal comes or kWaitMs
  // passes.
  EXPECT_TRUE(requests.wait(kWaitMs)) << "request reaches the first";
  EXPECT_EQ(requests.count(), 1) << "one request";
}

TEST_F(SingleOrgTest, NameIsFreeOnceTheHolderIsGone) {
  {
    QWidget form;
    const auto* holder = new TSingleOrg(&form);
    ASSERT_TRUE(holder->HoldsName()) << "first holder";
  }
  QWidget form;
  const auto* next = new TSingleOrg(&form);
  EXPECT_TRUE(next->HoldsName()) << "next holder";
  EXPECT_FALSE(next->IsSecondCopy()) << "next holder";
}

TEST_F(SingleOrgTest, OwnerThatIsNotAFormClaimsNothing) {
  QObject plainObject;
  QWidget form;
  auto* childWidget = new QWidget(&form);
  struct Case {
    const char* name;
    QObject* owner;
  };
  // A null owner, a plain QObject and a widget with a parent are none of them a top-level form.
  // Such a guard must neither hold nor look for the name, and must create no lock file.
  for (const Case& c : {Case{"no owner", nullptr}, Case{"plain object", &plainObject},
                        Case{"child widget", childWidget}}) {
    const TSingleOrg guard(c.owner);
    EXPECT_FALSE(guard.HoldsName()) << c.name;
    EXPECT_FALSE(guard.IsSecondCopy()) << c.name;
    EXPECT_FALSE(FileExists(LockFile())) << c.name;
  }
  const auto* holder = new TSingleOrg(&form);
  ASSERT_TRUE(holder->HoldsName()) << "form after the others";
  // Even while a real form holds the name, these owners must not report being a second copy.
  for (const Case& c :
       {Case{"no owner, name held", nullptr}, Case{"plain object, name held", &plainObject}}) {
    const TSingleOrg guard(c.owner);
    EXPECT_FALSE(guard.IsSecondCopy()) << c.name;
  }
}

TEST_F(SingleOrgTest, PeerStartedWhileTheNameIsHeldEndsAndBringsTheFirstForward) {
  QWidget form;
  const auto* first = new TSingleOrg(&form);
  ASSERT_TRUE(first->HoldsName());
  QSignalSpy requests(first, &TSingleOrg::activationRequested);

  Peer peer;
  const QString report = peer.NextLine();
  ASSERT_TRUE(peer.Process().waitForFinished(kWaitMs)) << "peer ends";
  EXPECT_EQ(peer.Process().exitStatus(), QProcess::NormalExit) << "peer ends";
  EXPECT_EQ(peer.Process().exitCode(), 0) << "peer ends";
  // The report is "second <ms>"; mid(7) skips the seven characters of "second " to read the
  // milliseconds, which must be under 1000.
  ASSERT_TRUE(report.startsWith(QStringLiteral("second "))) << report.toStdString();
  EXPECT_LT(report.mid(7).toInt(), 1000)
      << "the guard decides within a second: " << report.toStdString();
  EXPECT_TRUE(requests.wait(kWaitMs)) << "request reaches the first";
}

TEST_F(SingleOrgTest, PeerGivesUpSilentlyWhenNothingListens) {
  // Another program holding the name: the lock is taken but no socket is there.
  const int fd = open(LockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);

  Peer peer;
  const QString report = peer.NextLine();
  EXPECT_TRUE(peer.Process().waitForFinished(kWaitMs)) << "peer ends";
  EXPECT_EQ(peer.Process().exitCode(), 0) << "peer ends";
  // With the lock taken and no one listening, the peer must still count as a second copy and end
  // quickly with 0.
  EXPECT_TRUE(report.startsWith(QStringLiteral("second "))) << report.toStdString();
  EXPECT_LT(report.mid(7).toInt(), 1000) << report.toStdString();
  // Closing the descriptor releases the lock.
  close(fd);
}

TEST_F(SingleOrgTest, KilledHolderDoesNotBlockTheNextStart) {
  {
    Peer killed;
    ASSERT_EQ(killed.NextLine(), QStringLiteral("first")) << "first peer";
    killed.Process().kill();
    ASSERT_TRUE(killed.Process().waitForFinished(kWaitMs)) << "first peer killed";
  }
  // The killed peer's socket file stays behind. The next peer must still take the name and listen,
  // shown by this process's guard counting as a second copy and the peer printing "activated".
  ASSERT_TRUE(FileExists(runtime_ / "TKestrowMainForm.socket"))
      << "the killed peer left its socket";

  Peer next;
  ASSERT_EQ(next.NextLine(), QStringLiteral("first")) << "next peer claims the name";
  QWidget form;
  const auto* second = new TSingleOrg(&form);
  EXPECT_TRUE(second->IsSecondCopy()) << "this process, after the next peer";
  EXPECT_EQ(next.NextLine(), QStringLiteral("activated"))
      << "next peer listens in place of the stale socket";
}

TEST_F(SingleOrgTest, PlantedLinkInPlaceOfTheLockFileIsNotFollowed) {
  const std::string target = runtime_ / "elsewhere";
  // The link's target does not exist. The guard must refuse it, run unguarded with a message
  // naming the lock path, and leave the target uncreated.
  ASSERT_EQ(symlink(target.c_str(), LockFile().c_str()), 0);
  QWidget form;
  const auto* guard = new TSingleOrg(&form);
  EXPECT_FALSE(guard->HoldsName()) << "link";
  EXPECT_FALSE(guard->IsSecondCopy()) << "link";
  EXPECT_EQ(guard->UnguardedMessage(),
            QStringLiteral("二重起動を防ぐﾛｯｸﾌｧｲﾙ %1 を使えません。二重起動を防がずに起動します")
                .arg(QString::fromStdString(LockFile())))
      << "running unguarded is told";
  EXPECT_FALSE(FileExists(target)) << "link target created";
}

TEST_F(SingleOrgTest, AGuardThatHoldsOrFindsTheNameHasNothingToTell) {
  QWidget firstForm;
  const auto* first = new TSingleOrg(&firstForm);
  QWidget secondForm;
  const auto* second = new TSingleOrg(&secondForm);
  ASSERT_TRUE(second->IsSecondCopy());
  // The message is only for a guard that runs unguarded. A holder, a second copy and an owner that
  // is not a form all give an empty one.
  EXPECT_TRUE(first->UnguardedMessage().isEmpty()) << "first";
  EXPECT_TRUE(second->UnguardedMessage().isEmpty()) << "second";
  const TSingleOrg notAForm(nullptr);
  EXPECT_TRUE(notAForm.UnguardedMessage().isEmpty()) << "owner not a form";
}

// Without XDG_RUNTIME_DIR the lock lives in a private folder of the user's cache home.
class SingleOrgFallbackTest : public ::testing::Test {
 protected:
  // HOME is made 0700 before each test; the ASSERT stops the test if the folder already exists.
  void SetUp() override { ASSERT_EQ(mkdir(home_.c_str(), 0700), 0); }

  std::string PrivateFolder() const { return home_ + "/.cache/Quorvil"; }

  TempDir temp_;
  // Declared after temp_, so temp_ exists when this path is built.
  const std::string home_ = temp_ / "home";
  // An empty XDG_RUNTIME_DIR counts as none, and so does a relative XDG_CACHE_HOME.
  const ScopedEnv runtimeVariable_{"XDG_RUNTIME_DIR", ""};
  const ScopedEnv cacheVariable_{"XDG_CACHE_HOME", "relative"};
  const ScopedEnv homeVariable_{"HOME", home_};
  // Any shared temporary folder the guard turns to is the test's own, which
  // AnotherUserCannotTakeThePlaceFirst makes world-writable.
  const ScopedEnv tempVariable_{"TMPDIR", temp_.Path()};
};

TEST_F(SingleOrgFallbackTest, CreatesAPrivateFolderForTheLock) {
  const std::string cacheHome = temp_ / "cache";
  struct Case {
    const char* name;
    std::string cacheHome;
    std::string folder;
  };
  // An empty XDG_CACHE_HOME must fall back to HOME/.cache, while an absolute one is used as given.
  for (const Case& c : {Case{"under HOME", "", PrivateFolder()},
                        Case{"under XDG_CACHE_HOME", cacheHome, cacheHome + "/Quorvil"}}) {
    // Replaces the fixture's "relative" value for this case only.
    const ScopedEnv cacheVariable("XDG_CACHE_HOME", c.cacheHome);
    QWidget form;
    const auto* guard = new TSingleOrg(&form);
    EXPECT_TRUE(guard->HoldsName()) << c.name;
    EXPECT_TRUE(guard->UnguardedMessage().isEmpty()) << c.name;
    struct stat info {};
    // lstat does not follow links, so a link to a folder cannot pass as a directory. The mode must
    // be exactly 0700.
    ASSERT_EQ(lstat(c.folder.c_str(), &info), 0) << c.name;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << c.name;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << c.name;
    EXPECT_TRUE(FileExists(c.folder + "/TKestrowMainForm.lock")) << c.name;
  }
}

// What another local user can make first, the folder of a guessable name in the shared temporary
// folder, no longer takes the guard's place: one copy holds the name and the next is turned away.
TEST_F(SingleOrgFallbackTest, AnotherUserCannotTakeThePlaceFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Sticky and world-writable, like a shared temporary folder.
  ASSERT_EQ(chmod(temp_.Path().c_str(), 01777), 0);
  // The guessable name is "kestrow-" plus this process's effective uid.
  const std::string guessable = temp_ / ("kestrow-" + std::to_string(geteuid()));
  const std::string ours = PrivateFolder();
  ASSERT_TRUE(kestrow::test::RunInChild([&] {
    // In a child process, after BecomeNobody succeeds, the other user makes the guessable folder.
    // That user must also fail to create HOME/.cache, since HOME is 0700. The guard must still
    // hold the name in the private cache folder.
    return kestrow::test::BecomeNobody() && mkdir(guessable.c_str(), 0700) == 0 &&
           mkdir((home_ + "/.cache").c_str(), 0700) != 0;
  })) << "another user takes what it can";

  QWidget firstForm;
  const auto* first = new TSingleOrg(&firstForm);
  QWidget secondForm;
  const auto* second = new TSingleOrg(&secondForm);
  EXPECT_TRUE(first->HoldsName());
  EXPECT_TRUE(first->UnguardedMessage().isEmpty()) << first->UnguardedMessage().toStdString();
  EXPECT_TRUE(second->IsSecondCopy()) << "a second copy is turned away";
  EXPECT_TRUE(FileExists(ours + "/TKestrowMainForm.lock"));
}

TEST_F(SingleOrgFallbackTest, RefusesAFolderThatIsNotPrivateAndSaysSo) {
  const std::string elsewhere = temp_ / "elsewhere";
  MakeFolder(elsewhere);
  MakeFolder(home_ + "/.cache");
  struct Case {
    const char* name;
    bool needsRoot;  // handing a folder to another user takes root
    std::function<bool(const std::string&)> plant;
  };
  const std::vector<Case> cases = {
      {"open to others", false,
       [](const std::string& path) {
         // mkdir's mode is masked by the umask, so chmod sets 0755 exactly afterwards.
         return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), 0755) == 0;
       }},
      {"link to a folder", false,
       [&](const std::string& path) { return symlink(elsewhere.c_str(), path.c_str()) == 0; }},
      {"owned by another user", true,
       [](const std::string& path) {
         return mkdir(path.c_str(), 0700) == 0 && chown(path.c_str(), 65534, 65534) == 0;
       }},
  };
  const QString told =
      QStringLiteral("二重起動を防ぐﾛｯｸﾌｧｲﾙ %1 を使えません。二重起動を防がずに起動します")
          .arg(QString::fromStdString(PrivateFolder() + "/TKestrowMainForm.lock"));
  for (const Case& c : cases) {
    // The root-only case is skipped without root; the other cases still run.
    if (c.needsRoot && geteuid() != 0) continue;
    // Each case plants PrivateFolder before any guard exists. The guard must refuse it, name the
    // lock path in its message, and create no lock.
    ASSERT_TRUE(c.plant(PrivateFolder())) << c.name;
    {
      QWidget form;
      const auto* guard = new TSingleOrg(&form);
      EXPECT_FALSE(guard->HoldsName()) << c.name;
      EXPECT_FALSE(guard->IsSecondCopy()) << c.name;
      EXPECT_EQ(guard->UnguardedMessage(), told) << c.name;
    }
    EXPECT_TRUE(kestrow::test::FolderEntries(elsewhere).empty()) << c.name;
    EXPECT_FALSE(FileExists(PrivateFolder() + "/TKestrowMainForm.lock")) << c.name;
    std::error_code ignored;
    // The error_code overload does not throw. On the link case, remove_all removes the link
    // itself, not the folder it points to, clearing the place for the next case.
    std::filesystem::remove_all(PrivateFolder(), ignored);
  }
}

TEST_F(SingleOrgFallbackTest, WithoutAnyPlaceSaysSo) {
  // With HOME empty, the fixture's empty XDG_RUNTIME_DIR and relative XDG_CACHE_HOME leave no
  // usable place, so the guard must say so and run unguarded.
  const ScopedEnv noHome("HOME", "");
  QWidget form;
  const auto* guard = new TSingleOrg(&form);
  EXPECT_FALSE(guard->HoldsName());
  EXPECT_FALSE(guard->IsSecondCopy());
  EXPECT_EQ(guard->UnguardedMessage(),
            QStringLiteral("二重起動を防ぐﾛｯｸﾌｧｲﾙの置き場所がありません"
                           "(XDG_RUNTIME_DIR も HOME もありません)。二重起動を防がずに起動します"));
}

}  // namespace
}  // namespace kestrow::qt
