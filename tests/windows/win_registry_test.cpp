// The settings store on the real registry: HKEY_CURRENT_USER\Software\Quorvil\Kestrow\System,
// every value REG_SZ, texts in any script coming back exactly, and the value rules applied to what
// another program may have stored there.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/CopySettings.h"
#include "platform/UserRegistry.h"
#include "platform/WinText.h"
#include "settings/SettingsStore.h"

namespace kestrow::settings {
namespace {

using engine::CopySettings;

// The key under HKEY_CURRENT_USER that the raw helpers below open directly; SetUp and TearDown
// delete its parent tree, so every test starts with neither this key nor any of its values.
constexpr wchar_t kSystemKey[] = L"Software\\Quorvil\\Kestrow\\System";

// The value's type and text exactly as the registry hands them back; Text keeps any NUL that the
// stored byte count includes.
struct StoredValue {
  DWORD Type = 0;
  std::wstring Text;
};

// What the registry itself holds, read without the layer under test.
std::optional<StoredValue> ReadStored(const std::wstring& name) {
  // Opens the key read-only and answers nullopt when either the key or the value is missing, so a
  // test can tell "absent" from "empty".
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSystemKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  wchar_t data[512] = {};
  // The byte count offered is one wchar_t short of the zeroed buffer, so the last slot stays zero;
  // a value longer than 1022 bytes fails the query and yields nullopt.
  DWORD size = sizeof data - sizeof(wchar_t);
  const LONG result =
      RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  // The key is closed before the result is checked, so it is released on the failure path too.
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return std::nullopt;
  // The byte count is turned into characters as it stands: "1.4" stored with its NUL is 8 bytes,
  // giving the 4 characters "1.4\0", which is why the tests compare against text + L'\0'.
  return StoredValue{type, std::wstring(data, size / sizeof(wchar_t))};
}

void Store(const std::wstring& name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  // Creates the key if it is missing, so a value can be written even before any load. As usual in
  // gtest, a failed ASSERT here returns from this helper only, not from the calling test.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSystemKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

void StoreText(const std::wstring& name, DWORD type, const std::wstring& text) {
  // The size includes the terminating NUL: "0x1F" is 5 wchar_t, so 10 bytes are written.
  Store(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Each test starts as a first run would: no program key at all.
class StoreOnTheRegistry : public testing::Test {
 protected:
  // The result is ignored because a missing tree is the expected state on a first run.
  void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quorvil"); }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quorvil"); }

  // Each call opens a fresh registry, expects it to raise no notice, and loads into a default
  // CopySettings. A first load on an empty key is what writes the defaults that the other tests
  // start from.
  CopySettings Load() {
    platform::UserRegistry registry = platform::OpenUserRegistry();
    EXPECT_FALSE(registry.Notice.has_value());
    CopySettings settings;
    LoadSettings(settings, *registry.Store);
    return settings;
  }

  // Opens its own registry, so whatever is stored is what a later Load reads back.
  void Save(const CopySettings& settings) {
    platform::UserRegistry registry = platform::OpenUserRegistry();
    SaveSettings(settings, *registry.Store);
  }
};

TEST_F(StoreOnTheRegistry, AFirstRunStoresTheVersionAndEveryDefaultAsText) {
  const CopySettings loaded = Load();
  EXPECT_EQ(loaded.ExtendName, "htm,jpg,gif");
  EXPECT_EQ(loaded.MaxSize, 1000);
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {
      {L"Version", L"1.4"},    {L"CacheFolder", L""},   {L"CopyFolder", L""},
      {L"ExtendName", L"htm,jpg,gif"}, {L"ExtendAll", L"0"}, {L"MinSize", L"1"},
      {L"MaxSize", L"1000"},   {L"ScanTime", L"60"},    {L"IconStart", L"0"},
      {L"OldCacheCopy", L"0"}, {L"NewOverWrite", L"0"}, {L"PicSize", L"0"},
      {L"MinWidth", L"1"},     {L"MaxWidth", L"2000"},  {L"MinHeight", L"1"},
      {L"MaxHeight", L"2000"},
  };
  for (const auto& [name, text] : expected) {
    const std::optional<StoredValue> stored = ReadStored(name);
    ASSERT_TRUE(stored.has_value()) << platform::Utf8FromWide(name).value();
    EXPECT_EQ(stored->Type, static_cast<DWORD>(REG_SZ)) << platform::Utf8FromWide(name).value();
    // The stored size counts the terminating NUL.
    EXPECT_EQ(stored->Text, text + L'\0') << platform::Utf8FromWide(name).value();
  }
}

// Covers the edges of the 32-bit range, a negative minimum and a zero scan time, plus texts
// outside the basic plane. The last check reads the raw UTF-16 from the registry to show that the
// text is stored, not just carried through.
TEST_F(StoreOnTheRegistry, SavedSettingsComeBackExactlyInAnyScript) {
  CopySettings saved = Load();
  saved.CacheFolder = "C:\\Users\\さくら\\AppData\\Local\\Mozilla\\Firefox\\cache2\\entries";
  saved.CopyFolder = "D:\\写真\\ｷｬｯｼｭ 😀";
  saved.ExtendName = "jpg, gif ,ÜML";
  saved.ExtendAll = true;
  saved.MinSize = -5;
  saved.MaxSize = 2147483647;
  saved.ScanTime = 0;
  saved.IconStart = true;
  saved.OldCacheCopy = true;
  saved.NewOverWrite = true;
  saved.PicSize = true;
  saved.MinWidth = 640;
  saved.MaxWidth = 4096;
  saved.MinHeight = 480;
  saved.MaxHeight = -2147483647 - 1;
  Save(saved);

  const CopySettings loaded = Load();
  EXPECT_EQ(loaded.CacheFolder, saved.CacheFolder);
  EXPECT_EQ(loaded.CopyFolder, saved.CopyFolder);
  EXPECT_EQ(loaded.ExtendName, saved.ExtendName);
  EXPECT_EQ(loaded.ExtendAll, true);
  EXPECT_EQ(loaded.MinSize, -5);
  EXPECT_EQ(loaded.MaxSize, 2147483647);
  EXPECT_EQ(loaded.ScanTime, 0);
  EXPECT_EQ(loaded.IconStart, true);
  EXPECT_EQ(loaded.OldCacheCopy, true);
  EXPECT_EQ(loaded.NewOverWrite, true);
  EXPECT_EQ(loaded.PicSize, true);
  EXPECT_EQ(loaded.MinWidth, 640);
  EXPECT_EQ(loaded.MaxWidth, 4096);
  EXPECT_EQ(loaded.MinHeight, 480);
  EXPECT_EQ(loaded.MaxHeight, -2147483647 - 1);
  EXPECT_EQ(ReadStored(L"CopyFolder")->Text, L"D:\\写真\\ｷｬｯｼｭ 😀" + std::wstring(1, L'\0'));
}

TEST_F(StoreOnTheRegistry, WhatAnotherProgramStoredIsReadByTheValueRules) {
  // The first Load writes every default, so only the values changed below differ from a fresh
  // store.
  Load();
  // A REG_EXPAND_SZ value is read as plain text: "%TEMP%" is not expanded. "0x1F" is read as
  // hexadecimal, giving 31. "yes" counts as false. A Version of "2.0" is read but not rewritten.
  StoreText(L"CacheFolder", REG_EXPAND_SZ, L"%TEMP%\\x");
  StoreText(L"MinSize", REG_SZ, L"0x1F");
  StoreText(L"ExtendName", REG_SZ, L"");
  StoreText(L"PicSize", REG_SZ, L"yes");
  StoreText(L"Version", REG_SZ, L"2.0");
  const CopySettings loaded = Load();
  EXPECT_EQ(loaded.CacheFolder, "%TEMP%\\x");
  EXPECT_EQ(loaded.MinSize, 31);
  EXPECT_EQ(loaded.ExtendName, "");
  EXPECT_FALSE(loaded.PicSize);
  EXPECT_EQ(ReadStored(L"Version")->Text, L"2.0" + std::wstring(1, L'\0'));
}

TEST_F(StoreOnTheRegistry, ADwordWhereTextBelongsStopsTheLoadAtThatValue) {
  Load();
  const DWORD number = 5000;
  // A REG_DWORD value where text is expected makes LoadSettings throw.
  Store(L"MaxSize", REG_DWORD, &number, sizeof number);
  CopySettings settings;
  platform::UserRegistry registry = platform::OpenUserRegistry();
  // try/catch is used rather than EXPECT_THROW so that the message can be compared and the partly
  // filled settings checked afterwards.
  try {
    LoadSettings(settings, *registry.Store);
    ADD_FAILURE() << "loading went through";
  } catch (const SettingsError& error) {
    EXPECT_STREQ(error.what(), "'MaxSize' のﾃﾞｰﾀ型が不正です");
  }
  // MinSize, loaded before MaxSize, already holds its stored 1. ScanTime, which comes after
  // MaxSize, keeps the 0 of a default CopySettings and not the stored 60.
  EXPECT_EQ(settings.MinSize, 1) << "read before the failing value";
  EXPECT_EQ(settings.ScanTime, 0) << "never reached";
}

}  // namespace
}  // namespace kestrow::settings
