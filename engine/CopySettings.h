// What the user set: the fifteen settings, and the one table of them that loading, saving, the
// defaults and the settings window all follow. Header only, so that whatever stores or shows the
// settings needs nothing of the engine's code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kestrow::engine {

// A new record holds empty texts, zeros and false, as the program does before the settings are
// loaded; WithDefaults() gives the record a first run loads.
struct CopySettings {
  std::string CacheFolder;
  std::string CopyFolder;
  std::string ExtendName;
  bool ExtendAll = false;
  std::int32_t MinSize = 0;   // KB of 1024 bytes, inclusive
  std::int32_t MaxSize = 0;   // KB of 1024 bytes, inclusive
  std::int32_t ScanTime = 0;  // seconds between passes
  bool IconStart = false;
  bool OldCacheCopy = false;
  bool NewOverWrite = false;
  bool PicSize = false;
  std::int32_t MinWidth = 0;
  std::int32_t MaxWidth = 0;
  std::int32_t MinHeight = 0;
  std::int32_t MaxHeight = 0;

  static CopySettings WithDefaults();
};

// One setting: the name its value is stored under, its field in the record, and the value it takes
// when the store holds none, which is also what a numeric entry that is no number falls back to.
template <typename Value, typename Fallback = Value>
struct SettingOf {
  std::string_view Name;
  Value CopySettings::*Field;
  Fallback Default;
};
using TextSetting = SettingOf<std::string, std::string_view>;
using SwitchSetting = SettingOf<bool>;
using NumberSetting = SettingOf<std::int32_t>;
using Setting = std::variant<TextSetting, SwitchSetting, NumberSetting>;

// Every setting, in the order they are loaded, saved, shown and applied.
inline constexpr std::array<Setting, 15> kSettings = {
    TextSetting{"CacheFolder", &CopySettings::CacheFolder, ""},
    TextSetting{"CopyFolder", &CopySettings::CopyFolder, ""},
    TextSetting{"ExtendName", &CopySettings::ExtendName, "htm,jpg,gif"},
    SwitchSetting{"ExtendAll", &CopySettings::ExtendAll, false},
    NumberSetting{"MinSize", &CopySettings::MinSize, 1},
    NumberSetting{"MaxSize", &CopySettings::MaxSize, 1000},
    NumberSetting{"ScanTime", &CopySettings::ScanTime, 60},
    SwitchSetting{"IconStart", &CopySettings::IconStart, false},
    SwitchSetting{"OldCacheCopy", &CopySettings::OldCacheCopy, false},
    SwitchSetting{"NewOverWrite", &CopySettings::NewOverWrite, false},
    SwitchSetting{"PicSize", &CopySettings::PicSize, false},
    NumberSetting{"MinWidth", &CopySettings::MinWidth, 1},
    NumberSetting{"MaxWidth", &CopySettings::MaxWidth, 2000},
    NumberSetting{"MinHeight", &CopySettings::MinHeight, 1},
    NumberSetting{"MaxHeight", &CopySettings::MaxHeight, 2000},
};

constexpr std::string_view NameOf(const Setting& setting) {
  return std::visit([](const auto& one) { return one.Name; }, setting);
}

inline CopySettings CopySettings::WithDefaults() {
  CopySettings settings;
  for (const Setting& setting : kSettings)
    std::visit([&](const auto& one) { settings.*one.Field = one.Default; }, setting);
  return settings;
}

}  // namespace kestrow::engine
