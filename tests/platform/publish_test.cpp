// The publish step through both of its writers, copies and the settings' hive file, under the same
// faults: a file system without unnamed files, a disk whose every sync fails, and a writer killed
// part-way through its write. Whatever happens, the name holds a whole file, the one before or the
// one after, and nothing else of the writer's stays in the folder once it is swept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/HiveFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MemoryRegistry.h"
#include "tests/support/SystemFaults.h"
#include "tests/support/TempDir.h"

namespace kestrow::platform {
namespace {

using test::FolderEntries;
using test::HoldingChild;
using test::MakeFolder;
using test::ReadFile;
using test::RunInChild;
using test::TempDir;
using test::WriteFile;

// A writer of whole files through the publish step: what it writes where, and how it clears what
// a killed writer of its kind left behind.
struct Writer {
  const char* name;
  std::string file;                     // the name it writes, in its folder
  std::vector<std::string> companions;  // what it keeps beside the file once it has written
  std::string temporaryPrefix;          // how the names of its visible temporaries begin
  // Writes `text` into the file in `folder`, replacing what it holds; true when it was published.
  std::function<bool(const std::string& folder, const std::string& text)> write;
  // Starts to write `text` and is killed once part of it is in the temporary.
  std::function<void(const std::string& folder, const std::string& text)> writeAndDie;
  // The text the file in `folder` holds, as the writer reads it back.
  std::function<std::string(const std::string& folder)> read;
  // Clears what killed writers left in `folder`, as the program does.
  std::function<void(const std::string& folder)> sweep;
};

void PrintTo(const Writer& writer, std::ostream* out) { *out << writer.name; }

// 2002-03-04 05:06:07 UTC.
constexpr std::int64_t kLastWriteNs = 1'015'218'367'000'000'000;

// Writes `text` as contents the program makes itself; killed half-way through when asked.
bool WriteMade(const std::string& path, const std::string& text, bool dieHalfWay) {
  const auto fill = [&](ByteSink& target) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    if (!dieHalfWay) return target.Write(bytes, text.size());
    if (target.Write(bytes, text.size() / 2)) raise(SIGKILL);
    return false;
  };
  return static_cast<bool>(MakeSystemFileSystem()->WriteNewReplacing(path, "", kLastWriteNs, fill));
}

const Writer kCopy{
    "Copy",
    "photo.jpg",
    {},
    ".kestrow-",
    [](const std::string& folder, const std::string& text) {
      return WriteMade(folder + "/photo.jpg", text, false);
    },
    [](const std::string& folder, const std::string& text) {
      WriteMade(folder + "/photo.jpg", text, true);
    },
    [](const std::string& folder) { return ReadFile(folder + "/photo.jpg"); },
    [](const std::string& folder) { MakeSystemFileSystem()->ClearStaleTemporaries(folder); },
};

// The hive is written in one call; the file-size limit lets its first bytes in and then ends the
// process inside that call, as a kill would.
constexpr std::uint64_t kHiveBytesBeforeTheKill = 8;

const Writer kHive{
    "HiveFile",
    "Kestrow.reg",
    {"Kestrow.reg.lock"},
    "Kestrow.reg.new-",
    [](const std::string& folder, const std::string& text) {
      HiveFile hive(folder + "/Kestrow.reg");
      return test::SetText(hive, text);
    },
    [](const std::string& folder, const std::string& text) {
      HiveFile hive(folder + "/Kestrow.reg");
      if (test::EndAtFileSize(kHiveBytesBeforeTheKill)) test::SetText(hive, text);
    },
    [](const std::string& folder) {
      const std::optional<HiveValue> value = test::FindSystemValue(
          ParseHive(ReadFile(folder + "/Kestrow.reg")).value_or(Hive{}), "Text");
      return value ? value->Data.substr(0, value->Data.size() - 1) : "no text";
    },
    [](const std::string& folder) { HiveFile reader(folder + "/Kestrow.reg"); },
};

// Lower-case letters, which the hive keeps as they are: the file's text is this text.
std::string LongText() {
  std::string text(64 << 10, 'a');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
  return text;
}

bool Unrestricted() { return true; }

struct Fault {
  const char* name;
  std::function<bool()> prepareChild;
  bool killedPartWay;
  bool published;
  std::size_t temporariesLeft;  // by the kill, until the sweep
};

std::vector<std::string> Sorted(std::set<std::string> names) {
  return {names.begin(), names.end()};
}

class PublishTest : public ::testing::TestWithParam<Writer> {
 protected:
  TempDir dir;
};

TEST_P(PublishTest, EveryFaultLeavesAWholeFileAndNothingOnceSwept) {
  const Writer& writer = GetParam();
  const Fault faults[] = {
      {"unnamed files refused", test::RefuseUnnamedFiles, false, true, 0},
      {"every sync failing", test::FailEverySync, false, false, 0},
      {"killed part-way, unnamed temporary", Unrestricted, true, false, 0},
      {"killed part-way, where unnamed files are refused", test::RefuseUnnamedFiles, true, false,
       1},
  };
  const std::string text = LongText();
  int folders = 0;
  for (const Fault& fault : faults) {
    for (const bool present : {true, false}) {
      SCOPED_TRACE(std::string(fault.name) + (present ? ", replacing a file" : ", a new file"));
      const std::string folder = dir / std::to_string(++folders);
      MakeFolder(folder);
      if (present) {
        ASSERT_TRUE(writer.write(folder, "old"));
      }
      const std::vector<std::string> before = FolderEntries(folder);
      const std::string path = folder + "/" + writer.file;
      const std::string bytesBefore = present ? ReadFile(path) : "";

      const bool answered = RunInChild([&] {
        if (!fault.prepareChild()) return false;
        if (!fault.killedPartWay) return writer.write(folder, text) == fault.published;
        writer.writeAndDie(folder, text);
        return true;  // lived on
      });
      EXPECT_EQ(answered, !fault.killedPartWay) << "the write's answer, or the writer's death";

      std::set<std::string> expected(before.begin(), before.end());
      expected.insert(writer.companions.begin(), writer.companions.end());
      if (fault.published || present) expected.insert(writer.file);
      std::vector<std::string> temporaries;
      std::set<std::string> others;
      for (const std::string& name : FolderEntries(folder)) {
        if (name.starts_with(writer.temporaryPrefix))
          temporaries.push_back(name);
        else
          others.insert(name);
      }
      EXPECT_EQ(Sorted(others), Sorted(expected)) << "nothing named but the file";
      ASSERT_EQ(temporaries.size(), fault.temporariesLeft);
      for (const std::string& name : temporaries) {
        const std::size_t size = ReadFile(folder + "/" + name).size();
        EXPECT_GT(size, 0u) << name << ": the kill came inside the write";
        EXPECT_LT(size, text.size()) << name;
      }
      if (fault.published) {
        EXPECT_TRUE(writer.read(folder) == text) << "the whole text";
      } else if (present) {
        EXPECT_EQ(ReadFile(path), bytesBefore) << "the file as it was";
      }

      writer.sweep(folder);
      EXPECT_EQ(FolderEntries(folder), Sorted(expected)) << "swept";
      // What is left writes on as ever, with no temporary left behind.
      ASSERT_TRUE(writer.write(folder, "after"));
      expected.insert(writer.file);
      EXPECT_EQ(FolderEntries(folder), Sorted(expected)) << "written after";
      EXPECT_EQ(writer.read(folder), "after");
    }
  }
}

// A temporary a writer under way holds, and every name the writer does not give, stay; only what
// a killed writer left goes.
TEST_P(PublishTest, SweepSparesHeldTemporariesAndNamesNotOurs) {
  const Writer& writer = GetParam();
  const std::string folder = dir / "folder";
  MakeFolder(folder);
  const std::string& prefix = writer.temporaryPrefix;
  std::vector<std::string> spared = {prefix + "Held01", "x" + prefix + "Ab12Cd",
                                     prefix.substr(0, prefix.size() - 1) + "Ab12Cd"};
  for (const std::string& name : spared) WriteFile(folder + "/" + name, "x");
  WriteFile(folder + "/" + prefix + "Stale1", "left by a killed writer");
  MakeFolder(folder + "/" + prefix + "Dir001");
  spared.push_back(prefix + "Dir001");
  HoldingChild holder([&] {
    const int fd = open((folder + "/" + prefix + "Held01").c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && flock(fd, LOCK_EX) == 0;
  });
  ASSERT_TRUE(holder.Holding());

  writer.sweep(folder);

  std::set<std::string> expected(spared.begin(), spared.end());
  expected.insert(writer.companions.begin(), writer.companions.end());
  EXPECT_EQ(FolderEntries(folder), Sorted(expected));
}

INSTANTIATE_TEST_SUITE_P(Writers, PublishTest, ::testing::Values(kCopy, kHive),
                         [](const testing::TestParamInfo<Writer>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace kestrow::platform
