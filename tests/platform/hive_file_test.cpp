// The hive: what REGEDIT4 texts it reads and refuses, the text it writes, the registry calls over
// it, and the per-user file with its place, modes, atomic writes and the setting aside of a bad file.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/HiveFile.h"
#include "tests/support/MemoryRegistry.h"
#ifndef _WIN32
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#endif

namespace kestrow::platform {

void PrintTo(const HiveValue& value, std::ostream* out) {
  *out << "{" << testing::PrintToString(value.Name) << ", type " << value.Type << ", "
       << testing::PrintToString(value.Data) << "}";
}

void PrintTo(const HiveKey& key, std::ostream* out) {
  *out << "[" << key.Path << "] " << testing::PrintToString(key.Values);
}

namespace {

using test::SetText;
using test::SystemHive;
using test::SystemKeyPath;
using test::TextValue;
#ifndef _WIN32
using test::FileExists;
using test::FolderEntries;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;
#endif

const std::string kHeader = "REGEDIT4\n\n";
const std::string kProgramLine = "[HKEY_CURRENT_USER\\Software\\Quorvil\\Kestrow]\n";
const std::string kSystemLine = "[HKEY_CURRENT_USER\\Software\\Quorvil\\Kestrow\\System]\n";

std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// ---- ParseHive ------------------------------------------------------------------------------

struct ParseCase {
  const char* name;
  std::string text;
  Hive expected;
};

TEST(ParseHive, ReadsWhatTheFormatAllows) {
  const std::vector<ParseCase> cases = {
      {"header alone", "REGEDIT4\n", {}},
      {"header without line end", "REGEDIT4", {}},
      {"empty key", kHeader + kProgramLine, {{ProgramKeyPath, {}}}},
      {"string", "REGEDIT4\n[K]\n\"Name\"=\"text\"\n", {{"K", {TextValue("Name", "text")}}}},
      {"escaped quote and backslash", "REGEDIT4\n[K]\n\"a\\\"b\"=\"C:\\\\x\\\"y\"\n",
       {{"K", {TextValue("a\"b", "C:\\x\"y")}}}},
      {"non-ASCII kept as bytes", "REGEDIT4\n[K]\n\"N\"=\"キャッシュ\"\n",
       {{"K", {TextValue("N", "キャッシュ")}}}},
      {"empty string", "REGEDIT4\n[K]\n\"N\"=\"\"\n", {{"K", {TextValue("N", "")}}}},
      {"default value", "REGEDIT4\n[K]\n@=\"d\"\n", {{"K", {TextValue("", "d")}}}},
      {"dword", "REGEDIT4\n[K]\n\"N\"=dword:0000001f\n",
       {{"K", {{"N", RegDword, Bytes({0x1F, 0, 0, 0})}}}}},
      {"short dword", "REGEDIT4\n[K]\n\"N\"=dword:1F\n",
       {{"K", {{"N", RegDword, Bytes({0x1F, 0, 0, 0})}}}}},
      {"expandable string", "REGEDIT4\n[K]\n\"N\"=hex(2):25,00\n",
       {{"K", {{"N", RegExpandSz, Bytes({0x25, 0})}}}}},
      {"binary", "REGEDIT4\n[K]\n\"N\"=hex:00,ff,7F\n",
       {{"K", {{"N", RegBinary, Bytes({0, 0xFF, 0x7F})}}}}},
      {"other type", "REGEDIT4\n[K]\n\"N\"=hex(b):01\n", {{"K", {{"N", 11, Bytes({1})}}}}},
      {"empty data", "REGEDIT4\n[K]\n\"N\"=hex(4):\n", {{"K", {{"N", RegDword, ""}}}}},
      {"continued hex", "REGEDIT4\n[K]\n\"N\"=hex:01,02,\\\n  03,\\\n  04\n",
       {{"K", {{"N", RegBinary, Bytes({1, 2, 3, 4})}}}}},
      {"CR LF, blanks, comments", "REGEDIT4\r\n\r\n; note\r\n  [K]  \r\n \"N\"=\"v\" \r\n",
       {{"K", {TextValue("N", "v")}}}},
      {"key named twice is one key", "REGEDIT4\n[K]\n\"a\"=\"1\"\n[L]\n[K]\n\"b\"=\"2\"\n",
       {{"K", {TextValue("a", "1"), TextValue("b", "2")}}, {"L", {}}}},
      {"value named twice keeps the later",
       "REGEDIT4\n[K]\n\"a\"=\"1\"\n\"b\"=\"2\"\n\"a\"=dword:3\n",
       {{"K", {{"a", RegDword, Bytes({3, 0, 0, 0})}, TextValue("b", "2")}}}},
  };
  for (const ParseCase& c : cases) {
    const std::optional<Hive> hive = ParseHive(c.text);
    ASSERT_TRUE(hive.has_value()) << c.name;
    EXPECT_EQ(*hive, c.expected) << c.name;
  }
}

TEST(ParseHive, RefusesWhatIsNoHive) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty file", ""},
      {"other header", "REGEDIT5\n[K]\n"},
      {"version 5 header", "Windows Registry Editor Version 5.00\n"},
      {"value before any key", "REGEDIT4\n\"N\"=\"v\"\n"},
      {"empty key name", "REGEDIT4\n[]\n"},
      {"key deletion", "REGEDIT4\n[-K]\n"},
      {"unclosed key line", "REGEDIT4\n[K\n"},
      {"stray line", "REGEDIT4\n[K]\nName=v\n"},
      {"unterminated string", "REGEDIT4\n[K]\n\"N\"=\"v\n"},
      {"unknown escape", "REGEDIT4\n[K]\n\"N\"=\"a\\nb\"\n"},
      {"text after string", "REGEDIT4\n[K]\n\"N\"=\"v\" x\n"},
      {"value deletion", "REGEDIT4\n[K]\n\"N\"=-\n"},
      {"missing equals", "REGEDIT4\n[K]\n\"N\" \"v\"\n"},
      {"empty dword", "REGEDIT4\n[K]\n\"N\"=dword:\n"},
      {"nine-digit dword", "REGEDIT4\n[K]\n\"N\"=dword:000000001\n"},
      {"dword not hex", "REGEDIT4\n[K]\n\"N\"=dword:12g\n"},
      {"half byte", "REGEDIT4\n[K]\n\"N\"=hex:1\n"},
      {"trailing comma", "REGEDIT4\n[K]\n\"N\"=hex:01,\n"},
      {"blank between bytes", "REGEDIT4\n[K]\n\"N\"=hex:01 02\n"},
      {"continuation at the end", "REGEDIT4\n[K]\n\"N\"=hex:01,\\\n"},
      {"unclosed type", "REGEDIT4\n[K]\n\"N\"=hex(2:00\n"},
      {"type beyond 32 bits", "REGEDIT4\n[K]\n\"N\"=hex(100000000):00\n"},
      {"unknown form", "REGEDIT4\n[K]\n\"N\"=qword:1\n"},
  };
  for (const auto& [name, text] : cases) EXPECT_FALSE(ParseHive(text).has_value()) << name;
}

// ---- SerializeHive ----------------------------------------------------------------------------

TEST(SerializeHive, WritesEachTypeInItsReadableForm) {
  const Hive hive = {
      {ProgramKeyPath, {}},
      {SystemKeyPath,
       {
           TextValue("Plain", "C:\\cache \"x\""),
           TextValue("Japanese", "ｷｬｯｼｭ"),
           TextValue("", "default"),
           TextValue("Line", "a\nb"),
           TextValue("NotUtf8", Bytes({0x82, 0x50})),
           {"NoTerminator", RegSz, "ab"},
           {"Dword", RegDword, Bytes({0x78, 0x56, 0x34, 0x12})},
           {"ShortDword", RegDword, Bytes({1})},
           {"Expand", RegExpandSz, Bytes({0x25, 0x54, 0})},
           {"Binary", RegBinary, Bytes({0, 0xAB})},
           {"Multi", 7, Bytes({0x61, 0, 0})},
           {"Empty", RegBinary, ""},
       }},
  };
  const std::string expected = kHeader + kProgramLine + "\n" + kSystemLine +
                               "\"Plain\"=\"C:\\\\cache \\\"x\\\"\"\n"
                               "\"Japanese\"=\"ｷｬｯｼｭ\"\n"
                               "@=\"default\"\n"
                               "\"Line\"=hex(1):61,0a,62,00\n"
                               "\"NotUtf8\"=hex(1):82,50,00\n"
                               "\"NoTerminator\"=hex(1):61,62\n"
                               "\"Dword\"=dword:12345678\n"
                               "\"ShortDword\"=hex(4):01\n"
                               "\"Expand\"=hex(2):25,54,00\n"
                               "\"Binary\"=hex:00,ab\n"
                               "\"Multi\"=hex(7):61,00,00\n"
                               "\"Empty\"=hex:\n"
                               "\n";
  EXPECT_EQ(SerializeHive(hive), expected);
  EXPECT_EQ(ParseHive(expected), hive);
}

// ---- HiveRegistry -----------------------------------------------------------------------------

TEST(HiveRegistry, CreatesOpensAndClosesKeys) {
  HiveRegistry registry;
  const std::optional<CreatedKey> first = registry.CreateProgramKey();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->NewlyCreated);
  EXPECT_FALSE(registry.OpenSubkey(first->Handle, "System", Access::All).has_value())
      << "absent subkey";
  ASSERT_TRUE(registry.CreateSubkey(first->Handle, "System"));
  ASSERT_TRUE(registry.CreateSubkey(first->Handle, "System")) << "existing subkey";
  const std::optional<Key> system = registry.OpenSubkey(first->Handle, "System", Access::Read);
  ASSERT_TRUE(system.has_value());
  EXPECT_EQ(registry.OpenKeyCount(), 2u);
  registry.CloseKey(*system);
  registry.CloseKey(first->Handle);
  EXPECT_EQ(registry.OpenKeyCount(), 0u);
  EXPECT_FALSE(registry.SetStringValue(*system, "N", "v")) << "closed key";

  const std::optional<CreatedKey> second = registry.CreateProgramKey();
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->NewlyCreated);
  EXPECT_EQ(registry.Contents(), (Hive{{ProgramKeyPath, {}}, {SystemKeyPath, {}}}));
  registry.CloseKey(second->Handle);
}

TEST(HiveRegistry, QueriesThenFetchesValues) {
  HiveRegistry registry(
      SystemHive({TextValue("Text", "abc"), {"Dword", RegDword, Bytes({1, 0, 0, 0})}}));
  const CreatedKey program = *registry.CreateProgramKey();
  const Key system = *registry.OpenSubkey(program.Handle, "System", Access::All);

  const std::optional<ValueInfo> text = registry.QueryValue(system, "Text");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->Type, RegSz);
  EXPECT_EQ(text->Size, 4u) << "length + 1";
  EXPECT_EQ(registry.FetchValue(system, "Text", 4), std::string("abc\0", 4));
  EXPECT_FALSE(registry.FetchValue(system, "Text", 3).has_value()) << "buffer too small";
  EXPECT_EQ(registry.QueryValue(system, "Dword")->Type, RegDword);
  EXPECT_FALSE(registry.QueryValue(system, "Absent").has_value());

  ASSERT_TRUE(registry.SetStringValue(system, "Dword", "7"));
  EXPECT_EQ(registry.QueryValue(system, "Dword")->Type, RegSz) << "a set replaces the type";
  EXPECT_EQ(registry.FetchValue(system, "Dword", 2), std::string("7\0", 2));
  registry.CloseKey(system);
  registry.CloseKey(program.Handle);
}

// ---- HiveFile ---------------------------------------------------------------------------------

// The hive file is where the settings live on POSIX; Windows keeps them in its own registry, whose
// store tests/windows runs.
#ifndef _WIN32

struct RoundTripCase {
  const char* name;
  std::string text;
  std::string line;  // how the value stands in the file
};

TEST(HiveFile, EveryTextComesBackByteForByte) {
  const std::vector<RoundTripCase> cases = {
      {"plain", "C:\\cache", "\"Text\"=\"C:\\\\cache\""},
      {"quotes and backslashes", "\"\\\\\"\\", "\"Text\"=\"\\\"\\\\\\\\\\\"\\\\\""},
      {"Japanese", "設定 ｷｬｯｼｭ", "\"Text\"=\"設定 ｷｬｯｼｭ\""},
      {"empty", "", "\"Text\"=\"\""},
      {"line break", "a\r\nb", "\"Text\"=hex(1):61,0d,0a,62,00"},
      {"tab", "\t", "\"Text\"=hex(1):09,00"},
      {"control byte", "\x01x\x7F", "\"Text\"=hex(1):01,78,7f,00"},
      {"embedded NUL", std::string("a\0b", 3), "\"Text\"=hex(1):61,00,62,00"},
      {"code page 932 bytes", Bytes({0x82, 0x50, 0xB1}), "\"Text\"=hex(1):82,50,b1,00"},
      {"overlong UTF-8", Bytes({0xC0, 0xAF}), "\"Text\"=hex(1):c0,af,00"},
  };
  for (const RoundTripCase& c : cases) {
    TempDir dir;
    const std::string path = dir / "Kestrow.reg";
    {
      HiveFile hive(path);
      ASSERT_TRUE(SetText(hive, c.text)) << c.name;
    }
    EXPECT_NE(ReadFile(path).find("\n" + c.line + "\n"), std::string::npos) << c.name;
    HiveFile reread(path);
    EXPECT_EQ(test::FindSystemValue(reread.Contents(), "Text"), TextValue("Text", c.text))
        << c.name;
  }
}

TEST(HiveFile, KeepsValuesOfEveryTypeAcrossWrites) {
  TempDir dir;
  const std::string path = dir / "Kestrow.reg";
  const Hive stored = SystemHive({{"MaxSize", RegDword, Bytes({0xE8, 3, 0, 0})},
                                  {"CacheFolder", RegExpandSz, Bytes({0x25, 0x54, 0x25, 0})},
                                  {"Blob", RegBinary, Bytes({1, 2})},
                                  {"Multi", 7, Bytes({0x61, 0, 0})}});
  WriteFile(path, SerializeHive(stored));
  HiveFile hive(path);
  EXPECT_EQ(hive.Contents(), stored);
  ASSERT_TRUE(SetText(hive, "new"));
  Hive expected = stored;
  expected[1].Values.push_back(TextValue("Text", "new"));
  EXPECT_EQ(ParseHive(ReadFile(path)), expected);
}

TEST(HiveFile, LivesUnderTheConfigurationHome) {
  struct PathCase {
    const char* name;
    std::string configHome;
    std::string home;
    std::string expected;
  };
  const std::vector<PathCase> cases = {
      {"absolute XDG_CONFIG_HOME", "/cfg", "/home/u", "/cfg/Quorvil/Kestrow.reg"},
      {"relative XDG_CONFIG_HOME ignored", "cfg", "/home/u", "/home/u/.config/Quorvil/Kestrow.reg"},
      {"empty XDG_CONFIG_HOME ignored", "", "/home/u", "/home/u/.config/Quorvil/Kestrow.reg"},
      {"no usable home", "", "", ""},
      {"relative home", "", "home", ""},
  };
  for (const PathCase& c : cases) {
    const ScopedEnv configHome("XDG_CONFIG_HOME", c.configHome);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(PerUserHivePath(), c.expected) << c.name;
  }
}

TEST(HiveFile, MakesPrivateFoldersAndFileOnFirstWrite) {
  TempDir dir;
  const ScopedEnv configHome("XDG_CONFIG_HOME", dir / "config");
  const std::string path = PerUserHivePath();
  HiveFile hive(path);
  EXPECT_FALSE(FileExists(dir / "config")) << "reading makes nothing";
  const std::optional<CreatedKey> program = hive.CreateProgramKey();
  ASSERT_TRUE(program.has_value());
  hive.CloseKey(program->Handle);

  const std::vector<std::pair<std::string, mode_t>> modes = {
      {dir / "config", 0700}, {dir / "config/Quorvil", 0700}, {path, 0600}};
  for (const auto& [made, mode] : modes) {
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_mode & 07777, mode) << made;
  }
  EXPECT_EQ(ReadFile(path), kHeader + kProgramLine + "\n");
  EXPECT_EQ(FolderEntries(dir / "config/Quorvil"),
            (std::vector<std::string>{"Kestrow.reg", "Kestrow.reg.lock"}))
      << "no temporary left behind";
}

TEST(HiveFile, SetsAsideAFileThatIsNoHive) {
  TempDir dir;
  const std::string path = dir / "Kestrow.reg";
  const std::string garbage = "REGEDIT4\n[K]\n\"broken\n";
  WriteFile(path, garbage);

  HiveFile hive(path);
  EXPECT_TRUE(hive.Contents().empty());
  const std::optional<std::string> notice = hive.TakeNotice();
  ASSERT_TRUE(notice.has_value());
  EXPECT_FALSE(hive.TakeNotice().has_value()) << "told once";
  EXPECT_FALSE(FileExists(path));
  const std::vector<std::string> entries = FolderEntries(dir.Path());
  const auto aside = std::find_if(entries.begin(), entries.end(), [](const std::string& name) {
    return name.starts_with("Kestrow.reg.unreadable-");
  });
  ASSERT_NE(aside, entries.end());
  EXPECT_EQ(ReadFile(dir / *aside), garbage) << "moved, not changed";
  EXPECT_NE(notice->find(dir / *aside), std::string::npos) << *notice;

  const std::optional<CreatedKey> program = hive.CreateProgramKey();
  ASSERT_TRUE(program.has_value());
  EXPECT_TRUE(program->NewlyCreated);
  hive.CloseKey(program->Handle);
  EXPECT_TRUE(ParseHive(ReadFile(path)).has_value()) << "a fresh hive";
}

TEST(HiveFile, NeverOverwritesAnEarlierSetAside) {
  TempDir dir;
  const std::string path = dir / "Kestrow.reg";
  std::vector<std::string> notices;
  for (const std::string garbage : {"first", "second", "third"}) {
    WriteFile(path, garbage);
    HiveFile hive(path);
    notices.push_back(hive.TakeNotice().value_or(""));
  }
  std::vector<std::string> contents;
  for (const std::string& name : FolderEntries(dir.Path()))
    if (name.starts_with("Kestrow.reg.unreadable-")) contents.push_back(ReadFile(dir / name));
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_NE(notices[0], notices[1]);
  EXPECT_NE(notices[1], notices[2]);
}

// Without a path there is nothing to tell; a folder, or a file under something that is no folder,
// is told of by its path, since the program then starts with defaults it cannot keep.
TEST(HiveFile, WithoutAPlaceNothingIsCreated) {
  TempDir dir;
  test::MakeFolder(dir / "Kestrow.reg");
  WriteFile(dir / "plain", "x");
  const struct {
    std::string path;
    bool told;
  } cases[] = {{"", false}, {dir / "Kestrow.reg", true}, {dir / "plain/Kestrow.reg", true}};
  for (const auto& c : cases) {
    HiveFile hive(c.path);
    EXPECT_FALSE(hive.CreateProgramKey().has_value()) << c.path;
    EXPECT_EQ(hive.StoreFile(), c.path);
    const std::optional<std::string> notice = hive.TakeNotice();
    ASSERT_EQ(notice.has_value(), c.told) << c.path;
    if (!c.told) continue;
    EXPECT_EQ(*notice, "設定ﾌｧｲﾙ " + c.path +
                           " を読み込めないため既定の設定で起動します。設定は保存できません");
    EXPECT_FALSE(hive.TakeNotice().has_value()) << "told once";
  }
  EXPECT_TRUE(FolderEntries(dir / "Kestrow.reg").empty()) << "the folder in the way is untouched";
}

TEST(HiveFile, AFailedWriteChangesNothing) {
  TempDir dir;
  const std::string path = dir / "Kestrow.reg";
  HiveFile hive(path);
  ASSERT_TRUE(SetText(hive, "old"));
  const std::string before = ReadFile(path);

  // A folder in the file's place makes the rename fail; the file's text is saved to compare.
  ASSERT_EQ(rename(path.c_str(), (dir / "saved").c_str()), 0);
  test::MakeFolder(path);
  WriteFile(path + "/keep", "x");
  EXPECT_FALSE(SetText(hive, "new"));
  EXPECT_EQ(test::FindSystemValue(hive.Contents(), "Text"), TextValue("Text", "old"));
  EXPECT_EQ(FolderEntries(dir.Path()),
            (std::vector<std::string>{"Kestrow.reg", "Kestrow.reg.lock", "saved"}))
      << "no temporary left behind";
  EXPECT_EQ(ReadFile(dir / "saved"), before);
}

TEST(HiveFile, LeavesAFileItMayNotReadWhereItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  const std::string path = dir / "Kestrow.reg";
  WriteFile(path, "REGEDIT4\n");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  // Another user may write the folder but not read the file.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  EXPECT_TRUE(test::RunInChild([&] {
    if (!test::BecomeNobody()) return false;
    HiveFile hive(path);
    return !hive.CreateProgramKey().has_value() && hive.TakeNotice().has_value();
  }));
  EXPECT_EQ(ReadFile(path), "REGEDIT4\n");
  for (const std::string& name : FolderEntries(dir.Path()))
    EXPECT_FALSE(name.starts_with("Kestrow.reg.unreadable-")) << name;
}

// Sets a System value without flushing; the keys are left open for the caller to close.
struct OpenSystem {
  Key Program;
  Key System;
};

OpenSystem SetWithoutFlush(HiveFile& hive, const std::string& name, const std::string& text) {
  const std::optional<CreatedKey> program = hive.CreateProgramKey();
  EXPECT_TRUE(program && hive.CreateSubkey(program->Handle, "System")) << name;
  const std::optional<Key> system = hive.OpenSubkey(program->Handle, "System", Access::All);
  EXPECT_TRUE(system && hive.SetStringValue(*system, name, text)) << name;
  return {program->Handle, system.value_or(Key{})};
}

TEST(HiveFile, ChangesWaitForAFlushOrTheLastClose) {
  TempDir dir;
  const std::string path = dir / "Kestrow.reg";
  HiveFile hive(path);
  const OpenSystem first = SetWithoutFlush(hive, "A", "1");
  const std::string programOnly = kHeader + kProgramLine + "\n";
  EXPECT_EQ(ReadFile(path), programOnly) << "only the new program key is on disk";
  ASSERT_TRUE(hive.SetStringValue(first.System, "B", "2"));
  EXPECT_EQ(ReadFile(path), programOnly) << "a second set";
  ASSERT_TRUE(hive.FlushKey(first.Program));
  EXPECT_EQ(ParseHive(ReadFile(path)), SystemHive({TextValue("A", "1"), TextValue("B", "2")}))
      << "both values with one flush";

  ASSERT_TRUE(hive.SetStringValue(first.System, "A", "3"));
  hive.CloseKey(first.System);
  EXPECT_EQ(test::FindSystemValue(*ParseHive(ReadFile(path)), "A"), TextValue("A", "1"))
      << "a key still open";
  hive.CloseKey(first.Program);
  EXPECT_EQ(test::FindSystemValue(*ParseHive(ReadFile(path)), "A"), TextValue("A", "3"))
      << "the last close writes what no flush did";
}

TEST(HiveFile, AFlushKeepsWhatAnotherWriterStoredMeanwhile) {
  TempDir dir;
  const std::string path = dir / "Kestrow.reg";
  WriteFile(path, SerializeHive(SystemHive({TextValue("A", "old"), TextValue("B", "old"),
                                            TextValue("C", "old")})));
  HiveFile mine(path);
  HiveFile theirs(path);
  const OpenSystem their = SetWithoutFlush(theirs, "A", "theirs");
  ASSERT_TRUE(theirs.SetStringValue(their.System, "New", "theirs"));
  ASSERT_TRUE(theirs.FlushKey(their.Program));

  // Mine sets every value, but changes only B: A is set to what this copy read.
  const OpenSystem my = SetWithoutFlush(mine, "A", "old");
  ASSERT_TRUE(mine.SetStringValue(my.System, "B", "mine"));
  ASSERT_TRUE(mine.SetStringValue(my.System, "C", "old"));
  ASSERT_TRUE(mine.FlushKey(my.Program));
  EXPECT_EQ(ParseHive(ReadFile(path)),
            SystemHive({TextValue("A", "theirs"), TextValue("B", "mine"), TextValue("C", "old"),
                        TextValue("New", "theirs")}));
  for (auto [hive, keys] : {std::pair{&mine, my}, std::pair{&theirs, their}}) {
    hive->CloseKey(keys.System);
    hive->CloseKey(keys.Program);
  }
}

TEST(HiveFile, AFlushNeverOverwritesWhatItCannotRead) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
  };
  const std::vector<Case> cases = {
      {"text that is no hive", [](const std::string& path) { WriteFile(path, "garbage"); }},
      {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "Kestrow.reg";
    HiveFile hive(path);
    ASSERT_TRUE(SetText(hive, "before")) << c.name;
    ASSERT_EQ(unlink(path.c_str()), 0) << c.name;
    c.plant(path);
    struct stat planted {};
    ASSERT_EQ(lstat(path.c_str(), &planted), 0) << c.name;
    EXPECT_TRUE(test::RunInChild([&] {
      alarm(5);
      return !SetText(hive, "after");
    })) << c.name;
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0) << c.name;
    EXPECT_EQ(after.st_ino, planted.st_ino) << c.name << ": left where it stands";
  }
}

// Each case in a child: one that waits on a fifo is ended by the alarm, one that reads an endless
// file runs into the memory cap, and either answers false.
TEST(HiveFile, SetsAsideWhatIsNoRegularFileOfAHivesSize) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    mode_t type;  // what is found set aside
  };
  std::string largeHive = kHeader + kSystemLine + "\"CacheFolder\"=\"/big\"\n";
  largeHive.append(MaxHiveFileSize, ';');
  const std::vector<Case> cases = {
      {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, S_IFIFO},
      {"link to an endless device",
       [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }, S_IFLNK},
      {"hive larger than 1 MiB", [&](const std::string& path) { WriteFile(path, largeHive); },
       S_IFREG},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "Kestrow.reg";
    c.plant(path);
    EXPECT_TRUE(test::RunInChild([&] {
      alarm(5);
      if (!test::CapMemoryGrowth(std::size_t{256} << 20)) return false;
      HiveFile hive(path);
      const std::optional<std::string> notice = hive.TakeNotice();
      return notice.has_value() && hive.Contents().empty() && SetText(hive, "fresh");
    })) << c.name;
    std::vector<std::string> setAside;
    for (const std::string& name : FolderEntries(dir.Path()))
      if (name.starts_with("Kestrow.reg.unreadable-")) setAside.push_back(name);
    EXPECT_EQ(setAside.size(), 1u) << c.name;
    if (setAside.size() != 1) continue;
    struct stat info {};
    EXPECT_EQ(lstat((dir / setAside[0]).c_str(), &info), 0) << c.name;
    EXPECT_EQ(info.st_mode & S_IFMT, c.type) << c.name << ": moved as it was";
    EXPECT_TRUE(ParseHive(ReadFile(path)).has_value()) << c.name << ": a fresh hive in its place";
  }
}

TEST(HiveFile, ClearsTheTemporariesOfAKilledWriter) {
  TempDir dir;
  const std::string path = dir / "Kestrow.reg";
  const std::vector<std::string> others = {"Kestrow.reg.newer", "Other.reg.new-123456",
                                           "Kestrow.reg.unreadable-20260101-000000"};
  const auto plant = [&] {
    WriteFile(dir / "Kestrow.reg.new-Ab12Cd", "half a hive");
    WriteFile(dir / "Kestrow.reg.new-4242", "");
    for (const std::string& name : others) WriteFile(dir / name, "not ours");
  };
  std::vector<std::string> expected = others;
  expected.push_back("Kestrow.reg.lock");
  std::sort(expected.begin(), expected.end());

  plant();
  { HiveFile reader(path); }
  EXPECT_EQ(FolderEntries(dir.Path()), expected) << "reading the hive";

  HiveFile hive(path);
  plant();
  ASSERT_TRUE(SetText(hive, "x"));
  expected.push_back("Kestrow.reg");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderEntries(dir.Path()), expected) << "writing the hive";
}

#endif  // !_WIN32

}  // namespace
}  // namespace kestrow::platform
