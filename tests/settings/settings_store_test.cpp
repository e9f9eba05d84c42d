// The settings store: the first run, the Version stamp, how each kind of value is read, what every
// failure says and leaves behind, and the store on the real hive file, killed mid-save included.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/CopySettings.h"
#include "platform/HiveFile.h"
#include "settings/SettingsStore.h"
#include "tests/support/MemoryRegistry.h"
#ifndef _WIN32
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#endif

namespace kestrow::platform {

// Lets gtest print name, type and data readably when a comparison of HiveValue, or of an optional
// one, fails. It sits in the platform namespace so argument-dependent lookup finds it.
void PrintTo(const HiveValue& value, std::ostream* out) {
  *out << "{" << testing::PrintToString(value.Name) << ", type " << value.Type << ", "
       << testing::PrintToString(value.Data) << "}";
}

}  // namespace kestrow::platform

namespace kestrow::settings {
namespace {

using engine::CopySettings;
using platform::Hive;
using platform::HiveFile;
using platform::HiveValue;
using test::FindSystemValue;
using test::MemoryRegistry;
using test::SystemHive;
using test::TextValue;

// The bounds of the signed 32-bit range, used as the edge cases for MinSize.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Every value a first run stores, in the order it stores them.
const std::vector<HiveValue> kFirstRunValues = {
    TextValue("Version", "1.4"),     TextValue("CacheFolder", ""),   TextValue("CopyFolder", ""),
    TextValue("ExtendName", "htm,jpg,gif"), TextValue("ExtendAll", "0"), TextValue("MinSize", "1"),
    TextValue("MaxSize", "1000"),    TextValue("ScanTime", "60"),    TextValue("IconStart", "0"),
    TextValue("OldCacheCopy", "0"),  TextValue("NewOverWrite", "0"), TextValue("PicSize", "0"),
    TextValue("MinWidth", "1"),      TextValue("MaxWidth", "2000"),  TextValue("MinHeight", "1"),
    TextValue("MaxHeight", "2000"),
};

// A record whose every field differs from what any test stores or defaults to.
CopySettings Sentinels() {
  // Starts from a default record and overwrites every field, so after a load that stops early,
  // each field it never reached still shows its sentinel.
  CopySettings settings;
  settings.CacheFolder = "old cache";
  settings.CopyFolder = "old copy";
  settings.ExtendName = "old";
  settings.ExtendAll = true;
  settings.MinSize = 101;
  settings.MaxSize = 102;
  settings.ScanTime = 103;
  settings.IconStart = true;
  settings.OldCacheCopy = true;
  settings.NewOverWrite = true;
  settings.PicSize = true;
  settings.MinWidth = 104;
  settings.MaxWidth = 105;
  settings.MinHeight = 106;
  settings.MaxHeight = 107;
  return settings;
}

// A record with every field changed from its default.
CopySettings Changed() {
  // MinWidth is negative and MinHeight zero, so saving and loading carry a minus sign and a zero
  // through the text form.
  CopySettings settings;
  settings.CacheFolder = "/cache";
  settings.CopyFolder = "/copy";
  settings.ExtendName = "png";
  settings.ExtendAll = true;
  settings.MinSize = 2;
  settings.MaxSize = 3000;
  settings.ScanTime = 5;
  settings.IconStart = true;
  settings.OldCacheCopy = true;
  settings.NewOverWrite = true;
  settings.PicSize = true;
  settings.MinWidth = -4;
  settings.MaxWidth = 640;
  settings.MinHeight = 0;
  settings.MaxHeight = 480;
  return settings;
}

// The fifteen settings as SaveSettings writes them.
std::vector<HiveValue> SavedValues(const CopySettings& s) {
  // std::to_string gives plain decimal with a leading minus for negatives. The flag form is always
  // "1" or "0", whatever nonzero text a switch was loaded from.
  const auto number = [](std::int32_t value) { return std::to_string(value); };
  const auto flag = [](bool value) { return value ? "1" : "0"; };
  // The order here is the save order. The failed-set test indexes into it, and WithVersion puts
  // the stamp in front of it.
  return {TextValue("CacheFolder", s.CacheFolder),     TextValue("CopyFolder", s.CopyFolder),
          TextValue("ExtendName", s.ExtendName),       TextValue("ExtendAll", flag(s.ExtendAll)),
          TextValue("MinSize", number(s.MinSize)),     TextValue("MaxSize", number(s.MaxSize)),
          TextValue("ScanTime", number(s.ScanTime)),   TextValue("IconStart", flag(s.IconStart)),
          TextValue("OldCacheCopy", flag(s.OldCacheCopy)),
          TextValue("NewOverWrite", flag(s.NewOverWrite)),
          TextValue("PicSize", flag(s.PicSize)),       TextValue("MinWidth", number(s.MinWidth)),
          TextValue("MaxWidth", number(s.MaxWidth)),   TextValue("MinHeight", number(s.MinHeight)),
          TextValue("MaxHeight", number(s.MaxHeight))};
}

std::vector<HiveValue> WithVersion(std::vector<HiveValue> values) {
  // The stamp goes first, matching the order of a first run in kFirstRunValues.
  values.insert(values.begin(), TextValue("Version", "1.4"));
  return values;
}

void ExpectFields(const CopySettings& actual, const CopySettings& expected,
                  const std::string& when) {
  // Comparing the saved forms checks all fifteen fields in one step, and a failure prints each
  // differing value by name through PrintTo.
  EXPECT_EQ(SavedValues(actual), SavedValues(expected)) << when;
}

std::string MessageOf(const std::function<void()>& operation) {
  // Only SettingsError is caught, so any other exception still fails the test. A call that
  // succeeds gives "(no error)", which no expected message equals.
  try {
    operation();
  } catch (const SettingsError& error) {
    return error.what();
  }
  return "(no error)";
}

// ---- On the in-memory registry ----------------------------------------------------------------

TEST(LoadSettings, FirstRunStoresTheStampAndEveryDefault) {
  // An empty registry is a first run: the load stores the stamp and every default, and closes
  // every key it opened.
  MemoryRegistry registry;
  CopySettings settings;
  LoadSettings(settings, registry);
  ExpectFields(settings, CopySettings::WithDefaults(), "loaded");
  EXPECT_EQ(registry.Contents(), SystemHive(kFirstRunValues));
  EXPECT_EQ(registry.OpenKeyCount(), 0u);
}

TEST(LoadSettings, StampsVersionsBelowTheCurrentOne) {
  struct VersionCase {
    const char* name;
    std::optional<std::string> stored;
    bool rewritten;
  };
  // The cases fit a byte-by-byte comparison with "1.4", bytes taken as unsigned. "1.10" and "1."
  // sort below it and are restamped. "1.4.1" and a byte above 0x7F sort above it and stay.
  const std::vector<VersionCase> cases = {
      {"absent", std::nullopt, true},   {"empty", "", true},         {"1.3", "1.3", true},
      {"0.9", "0.9", true},             {"1.10", "1.10", true},      {"prefix 1.", "1.", true},
      {"1.4", "1.4", false},            {"1.4.1", "1.4.1", false},   {"1.5", "1.5", false},
      {"2.0", "2.0", false},            {"byte above 0x7F", "\xC3\xA9", false},
  };
  for (const VersionCase& c : cases) {
    std::vector<HiveValue> values;
    if (c.stored) values.push_back(TextValue("Version", *c.stored));
    // With or without a Version value, the System section exists, so none of these loads is a
    // first run.
    MemoryRegistry registry(SystemHive(values));
    // A stamp that must stay may not even be written again.
    if (!c.rewritten) registry.failSetOf = "Version";
    CopySettings settings;
    EXPECT_NO_THROW(LoadSettings(settings, registry)) << c.name;
    // A stamp below the current one now reads "1.4"; any other stamp keeps its stored text.
    EXPECT_EQ(FindSystemValue(registry.Contents(), "Version"),
              TextValue("Version", c.rewritten ? "1.4" : *c.stored))
        << c.name;
    // No default was written, not even when the stamp was absent or empty.
    EXPECT_FALSE(FindSystemValue(registry.Contents(), "CacheFolder").has_value())
        << c.name << ": not a first run";
  }
}

// Switches come back as 0 or 1 through the conversion of bool to int32, so switch cases compare as
// numbers like the others.
std::int32_t NumberField(const CopySettings& settings, const std::string& name) {
  if (name == "MinSize") return settings.MinSize;
  if (name == "ScanTime") return settings.ScanTime;
  if (name == "MaxHeight") return settings.MaxHeight;
  if (name == "ExtendAll") return settings.ExtendAll;
  if (name == "PicSize") return settings.PicSize;
  ADD_FAILURE() << "no field " << name;
  return 0;
}

TEST(LoadSettings, ReadsIntegersAndSwitches) {
  struct NumberCase {
    const char* name;
    std::string stored;
    std::int32_t expected;
  };
  // Stored numbers follow other rules than ParseNumberField. A 0x or 0X prefix is taken, but not
  // after a leading space, while '$' hex may follow spaces. A trailing space or full-width digits
  // give the default, 1 for MinSize, and the text ends at the first NUL. A switch is on for any
  // nonzero number and off for text that does not parse.
  const std::vector<NumberCase> cases = {
      {"MinSize", "abc", 1},
      {"MinSize", "", 1},
      {"MinSize", "2147483648", 1},
      {"MinSize", "-$1F", 1},
      {"MinSize", "12 ", 1},
      {"MinSize", " 12", 12},
      {"MinSize", "0x1F", 31},
      {"MinSize", "0X1F", 31},
      {"MinSize", "$1f", 31},
      {"MinSize", "  $1F", 31},
      {"MinSize", "$FFFFFFFF", -1},
      {"MinSize", "$100000000", 1},
      {"MinSize", "$", 1},
      {"MinSize", "0x", 1},
      {"MinSize", "0x7", 7},
      {"MinSize", "0x-1", 1},
      {"MinSize", " 0x1F", 1},
      {"MinSize", "+5", 5},
      {"MinSize", "+$1F", 1},
      {"MinSize", "--1", 1},
      {"MinSize", "1,000", 1},
      {"MinSize", "1.5", 1},
      {"MinSize", "１２", 1},
      {"MinSize", "2147483647", kMax},
      {"MinSize", "-2147483648", kMin},
      {"MinSize", "-2147483649", 1},
      {"MinSize", std::string("12\0junk", 7), 12},
      {"ScanTime", "0", 0},
      {"MaxHeight", "-7", -7},
      {"ExtendAll", "1", 1},
      {"ExtendAll", "0", 0},
      {"ExtendAll", "2", 1},
      {"ExtendAll", "-1", 1},
      {"ExtendAll", "yes", 0},
      {"ExtendAll", "", 0},
      {"ExtendAll", "0x10", 1},
      {"PicSize", " 1", 1},
  };
  for (const NumberCase& c : cases) {
    // The current stamp means the stamp is not rewritten. Every other field is absent, so it takes
    // its default.
    MemoryRegistry registry(SystemHive({TextValue("Version", "1.4"), TextValue(c.name, c.stored)}));
    CopySettings settings;
    LoadSettings(settings, registry);
    EXPECT_EQ(NumberField(settings, c.name), c.expected)
        << c.name << " stored as " << testing::PrintToString(c.stored);
  }
}

std::string TextField(const CopySettings& settings, const std::string& name) {
  if (name == "CacheFolder") return settings.CacheFolder;
  if (name == "CopyFolder") return settings.CopyFolder;
  if (name == "ExtendName") return settings.ExtendName;
  ADD_FAILURE() << "no field " << name;
  return {};
}

TEST(LoadSettings, ReadsTextsLiterally) {
  struct TextCase {
    const char* name;
    std::optional<HiveValue> stored;
    std::string field;
    std::string expected;
  };
  // A text is read up to its first NUL, or whole when it has none. REG_EXPAND_SZ comes back
  // unexpanded, and a zero-length value of any type is empty. A stored empty text stays empty;
  // only an absent value takes the default.
  const std::vector<TextCase> cases = {
      {"stored empty stays empty", TextValue("ExtendName", ""), "ExtendName", ""},
      {"absent takes the default", std::nullopt, "ExtendName", "htm,jpg,gif"},
      {"REG_EXPAND_SZ not expanded",
       HiveValue{"CacheFolder", platform::RegExpandSz, std::string("%TEMP%\\x\0", 9)},
       "CacheFolder", "%TEMP%\\x"},
      {"ends at the first NUL", TextValue("CopyFolder", std::string("a\0b", 3)), "CopyFolder",
       "a"},
      {"without a terminating NUL", HiveValue{"CopyFolder", platform::RegSz, "abc"}, "CopyFolder",
       "abc"},
      {"zero length of any type is empty", HiveValue{"ExtendName", platform::RegDword, ""},
       "ExtendName", ""},
      {"bytes kept as they are", TextValue("CacheFolder", "C:\\\"ｷｬｯｼｭ\"\t"), "CacheFolder",
       "C:\\\"ｷｬｯｼｭ\"\t"},
  };
  for (const TextCase& c : cases) {
    std::vector<HiveValue> values = {TextValue("Version", "1.4")};
    if (c.stored) values.push_back(*c.stored);
    MemoryRegistry registry(SystemHive(values));
    CopySettings settings;
    LoadSettings(settings, registry);
    EXPECT_EQ(TextField(settings, c.field), c.expected) << c.name;
  }
}

TEST(LoadSettings, AWrongTypeStopsAtThatValue) {
  // MaxSize is a REG_DWORD with four data bytes; this is the wrong type for a setting that is read
  // as text.
  MemoryRegistry registry(SystemHive({
      TextValue("Version", "1.4"), TextValue("CacheFolder", "c"), TextValue("CopyFolder", "d"),
      TextValue("ExtendName", "e"), TextValue("ExtendAll", "1"), TextValue("MinSize", "5"),
      HiveValue{"MaxSize", platform::RegDword, std::string("\xE8\x03\0\0", 4)},
      TextValue("ScanTime", "9"), TextValue("MaxHeight", "9"),
  }));
  const Hive before = registry.Contents();
  CopySettings settings = Sentinels();
  EXPECT_EQ(MessageOf([&] { LoadSettings(settings, registry); }), "'MaxSize' のﾃﾞｰﾀ型が不正です");

  // Fields read before MaxSize hold their stored values. MaxSize and every field after it keep
  // their sentinels, ScanTime and MaxHeight included, though both are stored. So the load fills
  // fields as it goes, stops at the bad value, and restores nothing.
  CopySettings expected = Sentinels();
  expected.CacheFolder = "c";
  expected.CopyFolder = "d";
  expected.ExtendName = "e";
  expected.ExtendAll = true;
  expected.MinSize = 5;
  ExpectFields(settings, expected, "after the failure");
  // A failed load writes nothing and leaves no key open.
  EXPECT_EQ(registry.Contents(), before);
  EXPECT_EQ(registry.OpenKeyCount(), 0u);
}

TEST(LoadSettings, AFailedFetchStopsAtThatValue) {
  MemoryRegistry registry(SystemHive(WithVersion(SavedValues(Changed()))));
  // CopyFolder is the second value read, so only CacheFolder is taken before the throw.
  registry.failFetchOf = "CopyFolder";
  CopySettings settings = Sentinels();
  EXPECT_EQ(MessageOf([&] { LoadSettings(settings, registry); }),
            "'CopyFolder' の取得に失敗しました");
  CopySettings expected = Sentinels();
  expected.CacheFolder = "/cache";
  ExpectFields(settings, expected, "after the failure");
  EXPECT_EQ(registry.OpenKeyCount(), 0u);
}

TEST(LoadSettings, AFailedFirstRunMakesNoSave) {
  MemoryRegistry registry;
  // On a first run the stamp is set before any default. When it fails, no field is loaded and no
  // default is stored.
  registry.failSetOf = "Version";
  CopySettings settings = Sentinels();
  EXPECT_EQ(MessageOf([&] { LoadSettings(settings, registry); }), "'Version' の設定に失敗しました");
  ExpectFields(settings, Sentinels(), "nothing loaded");
  EXPECT_FALSE(FindSystemValue(registry.Contents(), "CacheFolder").has_value());
  EXPECT_EQ(registry.OpenKeyCount(), 0u);
}

TEST(LoadSettings, ReadsASectionRefusedFullAccess) {
  MemoryRegistry registry(SystemHive(WithVersion(SavedValues(Changed()))));
  // The store falls back to opening the section for reading only, and the load still gets every
  // value.
  registry.refuseFullAccess = true;
  CopySettings settings;
  LoadSettings(settings, registry);
  ExpectFields(settings, Changed(), "read with read access");
  EXPECT_EQ(registry.OpenKeyCount(), 0u);
}

TEST(LoadSettings, WithoutAProgramKeyTakesTheDefaults) {
  MemoryRegistry registry;
  // A program key that cannot be made or opened gives the defaults with no error and creates
  // nothing.
  registry.refuseProgramKey = true;
  CopySettings settings = Sentinels();
  LoadSettings(settings, registry);
  ExpectFields(settings, CopySettings::WithDefaults(), "defaults");
  EXPECT_TRUE(registry.Contents().empty());
}

TEST(SaveSettings, WritesEveryValueInItsPlainForm) {
  // Values stored in odd forms are loaded and then saved. The save writes each one in its plain
  // form: the expandable folder as a plain text, "2" as 1, 0x1F as 31, "yes" as 0, $FFFFFFFF as
  // -1. The load has already restamped Version.
  MemoryRegistry registry(SystemHive({
      TextValue("Version", "0.9"),
      HiveValue{"CacheFolder", platform::RegExpandSz, std::string("%TEMP%\0", 7)},
      TextValue("ExtendAll", "2"), TextValue("MinSize", "0x1F"), TextValue("ScanTime", " 12"),
      TextValue("IconStart", "yes"), TextValue("MaxWidth", "$FFFFFFFF"),
  }));
  CopySettings settings;
  LoadSettings(settings, registry);
  SaveSettings(settings, registry);
  const std::vector<HiveValue> expected = {
      TextValue("Version", "1.4"),      TextValue("CacheFolder", "%TEMP%"),
      TextValue("ExtendAll", "1"),      TextValue("MinSize", "31"),
      TextValue("ScanTime", "12"),      TextValue("IconStart", "0"),
      TextValue("MaxWidth", "-1"),      TextValue("CopyFolder", ""),
      TextValue("ExtendName", "htm,jpg,gif"), TextValue("MaxSize", "1000"),
      TextValue("OldCacheCopy", "0"),   TextValue("NewOverWrite", "0"),
      TextValue("PicSize", "0"),        TextValue("MinWidth", "1"),
      TextValue("MinHeight", "1"),      TextValue("MaxHeight", "2000"),
  };
  EXPECT_EQ(registry.Contents(), SystemHive(expected));
  EXPECT_EQ(registry.OpenKeyCount(), 0u);
}

TEST(SaveSettings, AFailedSetKeepsTheValuesBeforeIt) {
  const std::vector<HiveValue> old = WithVersion(SavedValues(CopySettings::WithDefaults()));
  MemoryRegistry registry(SystemHive(old));
  registry.failSetOf = "ScanTime";
  EXPECT_EQ(MessageOf([&] { SaveSettings(Changed(), registry); }),
            "'ScanTime' の設定に失敗しました");
  const std::vector<HiveValue> changed = WithVersion(SavedValues(Changed()));
  for (std::size_t i = 0; i < old.size(); ++i) {
    // Index 0 is Version and 1 to 15 follow the save order. ScanTime, at 7, fails, so indices 0 to
    // 6 were set before it, and nothing is undone when a set fails.
    const bool beforeTheFailure = i < 7;  // Version, CacheFolder .. MaxSize
    EXPECT_EQ(FindSystemValue(registry.Contents(), old[i].Name),
              beforeTheFailure ? changed[i] : old[i])
        << old[i].Name;
  }
  EXPECT_EQ(registry.OpenKeyCount(), 0u);
}

TEST(SettingsStore, EachFaultGivesItsMessage) {
  struct FaultCase {
    const char* name;
    Hive stored;
    std::function<void(MemoryRegistry&)> fault;
    bool load;
    std::string message;
  };
  // The program key with no System section, so a load there is a first run.
  const Hive programKeyOnly = {{platform::ProgramKeyPath, {}}};
  const Hive saved = SystemHive(WithVersion(SavedValues(Changed())));
  // Failures of the load name the value. Failures to create or open a key name the key. A failed
  // flush is reported as the set of the first value written: Version on a first run, CacheFolder
  // on a save.
  const std::vector<FaultCase> cases = {
      {"wrong type", SystemHive({HiveValue{"MinWidth", platform::RegBinary, "\x01"}}), {}, true,
       "'MinWidth' のﾃﾞｰﾀ型が不正です"},
      {"fetch fails after the size", saved,
       [](MemoryRegistry& r) { r.failFetchOf = "ExtendName"; }, true,
       "'ExtendName' の取得に失敗しました"},
      {"stamp cannot be set", programKeyOnly,
       [](MemoryRegistry& r) { r.failSetOf = "Version"; }, true, "'Version' の設定に失敗しました"},
      {"value cannot be set", saved, [](MemoryRegistry& r) { r.failSetOf = "MaxHeight"; }, false,
       "'MaxHeight' の設定に失敗しました"},
      {"full access refused", saved, [](MemoryRegistry& r) { r.refuseFullAccess = true; }, false,
       "ｷｰ System の作成に失敗しました"},
      {"section neither created nor opened", programKeyOnly,
       [](MemoryRegistry& r) { r.refuseSubkeyCreation = true; }, false,
       "ｷｰ System の作成に失敗しました"},
      {"stamp cannot be flushed", programKeyOnly, [](MemoryRegistry& r) { r.failFlush = true; },
       true, "'Version' の設定に失敗しました"},
      {"save cannot be flushed", programKeyOnly, [](MemoryRegistry& r) { r.failFlush = true; },
       false,
       "'CacheFolder' の設定に失敗しました"},
      {"program key refused", {}, [](MemoryRegistry& r) { r.refuseProgramKey = true; }, false,
       "ｷｰ Software\\Quorvil\\Kestrow の作成に失敗しました"},
  };
  for (const FaultCase& c : cases) {
    MemoryRegistry registry(c.stored);
    if (c.fault) c.fault(registry);
    // Every case starts from Changed, so a save has a value to write for each field.
    CopySettings settings = Changed();
    const std::string message = MessageOf([&] {
      if (c.load)
        LoadSettings(settings, registry);
      else
        SaveSettings(settings, registry);
    });
    EXPECT_EQ(message, c.message) << c.name;
    // Every failure path, not only success, must close every key it opened.
    EXPECT_EQ(registry.OpenKeyCount(), 0u) << c.name << ": every key closed";
  }
}

TEST(SaveSettings, MakesEveryValueLastingWithOneFlush) {
  MemoryRegistry registry(SystemHive(WithVersion(SavedValues(CopySettings::WithDefaults()))));
  SaveSettings(Changed(), registry);
  // commits counts flushes: fifteen values become lasting with a single one.
  EXPECT_EQ(registry.commits, 1);
  EXPECT_EQ(registry.Contents(), SystemHive(WithVersion(SavedValues(Changed()))));
}

TEST(SaveSettings, AFailedFlushKeepsNoneOfItsValues) {
  const Hive before = SystemHive(WithVersion(SavedValues(CopySettings::WithDefaults())));
  MemoryRegistry registry(before);
  registry.failFlush = true;
  EXPECT_EQ(MessageOf([&] { SaveSettings(Changed(), registry); }),
            "'CacheFolder' の設定に失敗しました");
  // A flush that fails drops every set made since the last flush, so the registry is back as it
  // was before the save.
  EXPECT_EQ(registry.Contents(), before);
  EXPECT_EQ(registry.OpenKeyCount(), 0u);
}

TEST(SaveSettings, UsesAnExistingSectionItMayNotCreate) {
  // SystemHive with no values still holds the section, so the save opens the one already there
  // when creating it is refused.
  MemoryRegistry registry(SystemHive({}));
  registry.refuseSubkeyCreation = true;
  SaveSettings(Changed(), registry);
  EXPECT_EQ(registry.Contents(), SystemHive(SavedValues(Changed())));
}

// ---- On the hive file -------------------------------------------------------------------------

// The hive file keeps the settings on POSIX only; on Windows the store works on the real registry,
// as tests/windows checks.
#ifndef _WIN32

class StoreOnHiveFile : public testing::Test {
 protected:
  // The hive path comes from XDG_CONFIG_HOME, which config_home_ points at the temporary folder
  // for the test's lifetime.
  std::string HivePath() const { return platform::PerUserHivePath(); }

  test::TempDir dir_;
  // Members are initialized in declaration order, so dir_ exists before its Path is read here.
  test::ScopedEnv config_home_{"XDG_CONFIG_HOME", dir_.Path()};
};

TEST_F(StoreOnHiveFile, FirstRunWritesAReadableHive) {
  HiveFile hive(HivePath());
  CopySettings settings;
  LoadSettings(settings, hive);
  ExpectFields(settings, CopySettings::WithDefaults(), "loaded");
  // The file sits in a fixed subfolder under the configuration folder.
  EXPECT_EQ(HivePath(), dir_ / "Quorvil/Kestrow.reg");
  // The file is REGEDIT4 text: the header, an empty section for the program key, then the System
  // section with every value quoted in first-run order, and a closing blank line.
  EXPECT_EQ(test::ReadFile(HivePath()),
            "REGEDIT4\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Quorvil\\Kestrow]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Quorvil\\Kestrow\\System]\n"
            "\"Version\"=\"1.4\"\n"
            "\"CacheFolder\"=\"\"\n"
            "\"CopyFolder\"=\"\"\n"
            "\"ExtendName\"=\"htm,jpg,gif\"\n"
            "\"ExtendAll\"=\"0\"\n"
            "\"MinSize\"=\"1\"\n"
            "\"MaxSize\"=\"1000\"\n"
            "\"ScanTime\"=\"60\"\n"
            "\"IconStart\"=\"0\"\n"
            "\"OldCacheCopy\"=\"0\"\n"
            "\"NewOverWrite\"=\"0\"\n"
            "\"PicSize\"=\"0\"\n"
            "\"MinWidth\"=\"1\"\n"
            "\"MaxWidth\"=\"2000\"\n"
            "\"MinHeight\"=\"1\"\n"
            "\"MaxHeight\"=\"2000\"\n"
            "\n");
}

TEST_F(StoreOnHiveFile, TextsComeBackExactly) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"quotes", "say \"hi\""},
      {"backslashes", "C:\\Program Files\\\\x\\"},
      {"Japanese", "ｷｬｯｼｭ と 設定"},
      {"control bytes", "a\tb\r\nc\x01"},
      {"not UTF-8", "\x82\x50\xff"},
      {"leading and trailing blanks", "  x  "},
  };
  // Each text is saved through one HiveFile and loaded through a fresh one, so quotes,
  // backslashes, control bytes and non-UTF-8 bytes must survive the file's own escaping.
  for (const auto& [name, text] : cases) {
    CopySettings saved = CopySettings::WithDefaults();
    saved.CacheFolder = text;
    saved.ExtendName = text;
    {
      // The inner scope ends the writing HiveFile before a new one reads the file.
      HiveFile hive(HivePath());
      SaveSettings(saved, hive);
    }
    HiveFile hive(HivePath());
    CopySettings loaded;
    LoadSettings(loaded, hive);
    EXPECT_EQ(loaded.CacheFolder, text) << name;
    EXPECT_EQ(loaded.ExtendName, text) << name;
  }
}

TEST_F(StoreOnHiveFile, ACorruptHiveIsSetAsideAndTheDefaultsLoad) {
  test::MakeFolder(dir_ / "Quorvil");
  // A header followed by an unclosed key bracket, which does not parse.
  test::WriteFile(HivePath(), "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorvil\\Kestrow\n");
  HiveFile hive(HivePath());
  CopySettings settings = Sentinels();
  LoadSettings(settings, hive);
  ExpectFields(settings, CopySettings::WithDefaults(), "defaults");

  // The notice is held until TakeNotice and tells where the unreadable file was moved.
  const std::optional<std::string> notice = hive.TakeNotice();
  ASSERT_TRUE(notice.has_value());
  std::string setAside;
  // Only the prefix of the set-aside name is fixed, so it is found by scanning the folder.
  for (const std::string& name : test::FolderEntries(dir_ / "Quorvil"))
    if (name.starts_with("Kestrow.reg.unreadable-")) setAside = dir_ / ("Quorvil/" + name);
  ASSERT_FALSE(setAside.empty());
  EXPECT_NE(notice->find(setAside), std::string::npos) << *notice;
  // After moving the bad file aside, the load ran as a first run, and its save wrote the default
  // hive.
  EXPECT_EQ(platform::ParseHive(test::ReadFile(HivePath())), SystemHive(kFirstRunValues))
      << "the first run's save wrote a fresh hive";
}

// A folder where the file belongs: the start tells of it, and a save says which file it failed on.
TEST_F(StoreOnHiveFile, WithoutAPlaceForTheHiveSavingFails) {
  test::MakeFolder(dir_ / "Quorvil");
  // A folder in the file's place, so the file can be neither read nor written.
  test::MakeFolder(HivePath());
  HiveFile hive(HivePath());
  CopySettings settings = Sentinels();
  LoadSettings(settings, hive);
  ExpectFields(settings, CopySettings::WithDefaults(), "defaults");
  const std::optional<std::string> notice = hive.TakeNotice();
  ASSERT_TRUE(notice.has_value()) << "a folder in the file's place is told of at start";
  EXPECT_NE(notice->find(HivePath()), std::string::npos) << *notice;
  // The file-backed store puts its path before the key message it shares with the registry.
  EXPECT_EQ(MessageOf([&] { SaveSettings(settings, hive); }),
            "設定ﾌｧｲﾙ " + HivePath() + " のｷｰ Software\\Quorvil\\Kestrow の作成に失敗しました");
}

// A write the file system refuses: the save fails as a whole and the file keeps what it held.
TEST_F(StoreOnHiveFile, AFailedWriteKeepsEveryEarlierValueOnDisk) {
  {
    // A first run creates the file with every default, the state the failing save starts from.
    HiveFile hive(HivePath());
    CopySettings settings;
    LoadSettings(settings, hive);
  }
  const std::string before = test::ReadFile(HivePath());
  const auto size = static_cast<rlim_t>(before.size());
  const bool failedAsExpected = test::RunInChild([&] {
    // SIGXFSZ would otherwise end the child; ignored, a write past the limit fails with an error
    // the save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    HiveFile hive(HivePath());
    CopySettings changed = CopySettings::WithDefaults();
    changed.CacheFolder = "/c";                      // grows the file by 2 bytes
    changed.CopyFolder = std::string(4096, 'x');     // beyond the limit
    // 64 bytes of room allow the 2-byte growth but not the 4096-byte CopyFolder, so a write past
    // the limit fails. As with a failed flush, the error names CacheFolder, the first value of the
    // save.
    const rlimit limit{size + 64, size + 64};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    return MessageOf([&] { SaveSettings(changed, hive); }) ==
           "設定ﾌｧｲﾙ " + HivePath() + " の'CacheFolder' の設定に失敗しました";
  });
  ASSERT_TRUE(failedAsExpected);
  // The file keeps its old bytes, and only it and its lock remain beside it.
  EXPECT_EQ(test::ReadFile(HivePath()), before);
  EXPECT_EQ(test::FolderEntries(dir_ / "Quorvil"),
            (std::vector<std::string>{"Kestrow.reg", "Kestrow.reg.lock"}))
      << "no temporary left behind";
}

// Renames onto `name` in `folder` while `operation` runs. The names moved away are watched too:
// inotify merges an event into an equal one just before it, and they keep the renames apart.
int RenamesOnto(const std::string& folder, const std::string& name,
                const std::function<void()>& operation) {
  // Non-blocking, so once the queued events are drained, read fails instead of waiting, and the
  // loop ends.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO) < 0)
    return -1;
  operation();
  int renames = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      // Events differ in length: a fixed header followed by len bytes of name, so the offset moves
      // on by both.
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // The name is NUL-terminated within its len bytes, so it compares directly with the string.
      // Only moves onto the file count.
      if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && name == event->name) ++renames;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  return renames;
}

TEST_F(StoreOnHiveFile, AnApplyWritesTheFileOnce) {
  HiveFile hive(HivePath());
  CopySettings settings;
  LoadSettings(settings, hive);
  // Changing all fifteen values takes exactly one rename onto the file, not one per value.
  EXPECT_EQ(RenamesOnto(dir_ / "Quorvil", "Kestrow.reg", [&] { SaveSettings(Changed(), hive); }),
            1)
      << "every value changed";
  // Saving the same values again renames nothing, so an unchanged hive is not rewritten.
  EXPECT_EQ(RenamesOnto(dir_ / "Quorvil", "Kestrow.reg", [&] { SaveSettings(Changed(), hive); }),
            0)
      << "nothing changed";
  HiveFile reread(HivePath());
  CopySettings loaded;
  LoadSettings(loaded, reread);
  ExpectFields(loaded, Changed(), "read back");
}

// Two copies of the program that both read the settings at start and then each apply their own
// change: neither loses the other's.
TEST_F(StoreOnHiveFile, TwoCopiesSavingKeepEachOthersChanges) {
  HiveFile first(HivePath());
  CopySettings firstSettings;
  // Both copies load before either saves, so each holds a view the other's saves make stale.
  LoadSettings(firstSettings, first);
  HiveFile second(HivePath());
  CopySettings secondSettings;
  LoadSettings(secondSettings, second);

  firstSettings.CacheFolder = "/first";
  SaveSettings(firstSettings, first);
  secondSettings.ScanTime = 7;
  SaveSettings(secondSettings, second);
  // The first copy still holds the default ScanTime. The expected result holds only if a save does
  // not put back fields this copy never changed.
  firstSettings.MaxSize = 9;
  SaveSettings(firstSettings, first);

  HiveFile reread(HivePath());
  CopySettings loaded;
  LoadSettings(loaded, reread);
  CopySettings expected = CopySettings::WithDefaults();
  expected.CacheFolder = "/first";
  expected.ScanTime = 7;
  expected.MaxSize = 9;
  ExpectFields(loaded, expected, "both copies' changes");
}

// The same with two processes saving at the same moment, over and over.
TEST_F(StoreOnHiveFile, TwoProcessesSavingAtOnceKeepEachOthersChanges) {
  {
    HiveFile hive(HivePath());
    CopySettings settings;
    LoadSettings(settings, hive);
  }
  constexpr int kSaves = 40;
  // Each returned body loads, then saves its one field as "1" to "40" in turn. The member pointer
  // picks the field.
  const auto saveEach = [&](std::string CopySettings::*field) {
    return [&, field] {
      HiveFile hive(HivePath());
      CopySettings settings;
      LoadSettings(settings, hive);
      for (int save = 1; save <= kSaves; ++save) {
        settings.*field = std::to_string(save);
        SaveSettings(settings, hive);
      }
      return true;
    };
  };
  // The forked process runs its own RunInChild while the parent runs another, so two children save
  // at the same time. The exit code carries the forked one's result.
  const pid_t cache = fork();
  ASSERT_GE(cache, 0);
  if (cache == 0) _exit(test::RunInChild(saveEach(&CopySettings::CacheFolder)) ? 0 : 1);
  EXPECT_TRUE(test::RunInChild(saveEach(&CopySettings::CopyFolder)));
  int status = 0;
  ASSERT_EQ(waitpid(cache, &status, 0), cache);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  HiveFile reread(HivePath());
  CopySettings loaded;
  LoadSettings(loaded, reread);
  // The last save of each process survives, though the two wrote in turns nobody controls.
  EXPECT_EQ(loaded.CacheFolder, std::to_string(kSaves));
  EXPECT_EQ(loaded.CopyFolder, std::to_string(kSaves));
}

// Waits for `count` progress bytes from the child; false when it stopped writing them.
bool AwaitProgress(int fd, int count) {
  char buffer[64];
  while (count > 0) {
    // A read may return fewer bytes than asked, so the loop repeats until count is reached. Zero
    // or an error means the child has stopped writing.
    const ssize_t got = read(fd, buffer, std::min<std::size_t>(sizeof buffer, count));
    if (got <= 0) return false;
    count -= static_cast<int>(got);
  }
  return true;
}

// Saves `first` and `second` in turn forever, writing a byte to `fd` after each save.
[[noreturn]] void SaveInALoop(const std::string& path, int fd) {
  // The default action of SIGALRM ends the process once 20 seconds have passed.
  alarm(20);  // a child the test forgot must not live on
  HiveFile hive(path);
  const CopySettings first = CopySettings::WithDefaults();
  const CopySettings second = Changed();
  try {
    for (bool odd = false;; odd = !odd) {
      // Defaults and Changed alternate, so each save changes every value and the file is rewritten
      // each time.
      SaveSettings(odd ? second : first, hive);
      if (write(fd, "s", 1) != 1) break;
    }
  } catch (...) {
  }
  // _exit skips the destructors and exit handlers this forked copy of the test process would
  // otherwise run.
  _exit(1);
}

TEST_F(StoreOnHiveFile, AHiveKilledMidSaveStillLoads) {
  {
    HiveFile hive(HivePath());
    CopySettings settings;
    LoadSettings(settings, hive);
  }
  const std::vector<HiveValue> oldValues = SavedValues(CopySettings::WithDefaults());
  const std::vector<HiveValue> newValues = SavedValues(Changed());
  // Round n waits for 3n saves before the kill, so the kill lands at different points of a save.
  for (int round = 1; round <= 6; ++round) {
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(progress[0]);
      SaveInALoop(HivePath(), progress[1]);
    }
    close(progress[1]);
    const bool saving = AwaitProgress(progress[0], round * 3);
    // SIGKILL cannot be caught, so the child may die at any point inside a save.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(progress[0]);
    ASSERT_TRUE(saving) << "round " << round << ": the child stopped saving";

    const std::optional<Hive> hive = platform::ParseHive(test::ReadFile(HivePath()));
    // The file must parse as a whole after every kill.
    ASSERT_TRUE(hive.has_value()) << "round " << round << ": a torn hive";
    { HiveFile next(HivePath()); }
    EXPECT_EQ(test::FolderEntries(dir_ / "Quorvil"),
              (std::vector<std::string>{"Kestrow.reg", "Kestrow.reg.lock"}))
        << "round " << round << ": the next start leaves no temporary behind";
    for (std::size_t i = 0; i < oldValues.size(); ++i) {
      // Each value is checked on its own: it must hold either its value before the save or its
      // value after it.
      const std::optional<HiveValue> value = FindSystemValue(*hive, oldValues[i].Name);
      EXPECT_TRUE(value == oldValues[i] || value == newValues[i])
          << "round " << round << ": " << oldValues[i].Name;
    }
  }
}

#endif  // !_WIN32

}  // namespace
}  // namespace kestrow::settings
