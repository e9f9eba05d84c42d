// LoadSettings and SaveSettings: the Version stamp and the fifteen settings as REG_SZ text in the
// subkey System of the program's key, read one value at a time and written with one flush.
#include "settings/SettingsStore.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "settings/NumberField.h"

namespace kestrow::settings {
namespace {

using platform::Access;
using platform::Key;
using platform::Registry;

constexpr const char* kSection = "System";
constexpr std::string_view kCurrentVersion = "1.4";

constexpr std::string_view kWrongType = "'%s' のﾃﾞｰﾀ型が不正です";
constexpr std::string_view kKeyNotCreated = "ｷｰ %s の作成に失敗しました";
constexpr std::string_view kSetFailed = "'%s' の設定に失敗しました";
constexpr std::string_view kFetchFailed = "'%s' の取得に失敗しました";

// Where the settings live in a file of the user's, the message names it: that file is what the
// user has to look at.
[[noreturn]] void Fail(const Registry& registry, std::string_view pattern, std::string_view name) {
  std::string message(pattern);
  message.replace(message.find("%s"), 2, name);
  if (const std::string file = registry.StoreFile(); !file.empty())
    message = "設定ﾌｧｲﾙ " + file + " の" + message;
  throw SettingsError(message);
}

// Closes a key when the scope ends, whichever way it ends.
class KeyCloser {
 public:
  KeyCloser(Registry& registry, Key key) : registry_(registry), key_(key) {}
  ~KeyCloser() { registry_.CloseKey(key_); }
  KeyCloser(const KeyCloser&) = delete;
  KeyCloser& operator=(const KeyCloser&) = delete;

 private:
  Registry& registry_;
  Key key_;
};

// The program's key for the span of one load or save. When it can be neither opened nor created,
// every value reads as absent and every write fails.
class ProgramKey {
 public:
  explicit ProgramKey(Registry& registry) : registry_(registry) {
    if (const std::optional<platform::CreatedKey> created = registry.CreateProgramKey()) {
      key_ = created->Handle;
      newly_created_ = created->NewlyCreated;
    }
  }
  ~ProgramKey() {
    if (key_) registry_.CloseKey(*key_);
  }
  ProgramKey(const ProgramKey&) = delete;
  ProgramKey& operator=(const ProgramKey&) = delete;

  bool Present() const { return key_.has_value(); }
  // A key this load created is the sign of the program's first run for the user.
  bool NewlyCreated() const { return newly_created_; }

  // The text of the value, up to its first NUL; nothing when it or the section is absent.
  std::optional<std::string> ReadText(const std::string& name) const {
    if (!key_) return std::nullopt;
    std::optional<Key> section = registry_.OpenSubkey(*key_, kSection, Access::All);
    if (!section) section = registry_.OpenSubkey(*key_, kSection, Access::Read);
    if (!section) return std::nullopt;
    const KeyCloser closer(registry_, *section);
    const std::optional<platform::ValueInfo> info = registry_.QueryValue(*section, name);
    if (!info) return std::nullopt;
    if (info->Size == 0) return std::string();
    const std::optional<std::string> data = registry_.FetchValue(*section, name, info->Size);
    if (!data) Fail(registry_, kFetchFailed, name);
    if (info->Type != platform::RegSz && info->Type != platform::RegExpandSz)
      Fail(registry_, kWrongType, name);
    return data->substr(0, data->find('\0'));
  }

  void WriteText(const std::string& name, std::string_view text) const {
    if (!key_) Fail(registry_, kKeyNotCreated, platform::ProgramKeyName);
    // Creating may be refused where the section already stands; the open below decides.
    static_cast<void>(registry_.CreateSubkey(*key_, kSection));
    const std::optional<Key> section = registry_.OpenSubkey(*key_, kSection, Access::All);
    if (!section) Fail(registry_, kKeyNotCreated, kSection);
    const KeyCloser closer(registry_, *section);
    if (!registry_.SetStringValue(*section, name, text)) Fail(registry_, kSetFailed, name);
  }

  // Makes the values written since the last flush lasting, all at once. When that fails none of
  // them is kept, so the first of them, named by `first`, is the one reported as not stored.
  void Flush(const std::string& first) const {
    if (!registry_.FlushKey(*key_)) Fail(registry_, kSetFailed, first);
  }

 private:
  Registry& registry_;
  std::optional<Key> key_;
  bool newly_created_ = false;
};

// A stored "0x1F" or "0X1F" is read as "$1F".
std::optional<std::int32_t> StoredInteger(std::string text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.replace(0, 2, "$");
  return ParseInteger(text);
}

std::string Read(const ProgramKey& key, const engine::TextSetting& setting) {
  return key.ReadText(std::string(setting.Name)).value_or(std::string(setting.Default));
}

std::int32_t ReadNumber(const ProgramKey& key, std::string_view name, std::int32_t fallback) {
  const std::optional<std::string> text = key.ReadText(std::string(name));
  return text ? StoredInteger(*text).value_or(fallback) : fallback;
}

std::int32_t Read(const ProgramKey& key, const engine::NumberSetting& setting) {
  return ReadNumber(key, setting.Name, setting.Default);
}

// Any number but 0 is on; a text that is no number reads as the default.
bool Read(const ProgramKey& key, const engine::SwitchSetting& setting) {
  return ReadNumber(key, setting.Name, setting.Default ? 1 : 0) != 0;
}

std::string StoredText(const std::string& text) { return text; }
std::string StoredText(std::int32_t number) { return std::to_string(number); }
std::string StoredText(bool on) { return on ? "1" : "0"; }

// string_view compares as unsigned bytes, and a text that begins another sorts first.
void StampVersion(const ProgramKey& key) {
  if (std::string_view(key.ReadText("Version").value_or("")) >= kCurrentVersion) return;
  key.WriteText("Version", kCurrentVersion);
  key.Flush("Version");
}

void ReadFields(const ProgramKey& key, engine::CopySettings& settings) {
  for (const engine::Setting& setting : engine::kSettings)
    std::visit([&](const auto& one) { settings.*one.Field = Read(key, one); }, setting);
}

}  // namespace

void LoadSettings(engine::CopySettings& settings, Registry& registry) {
  bool firstRun = false;
  {
    const ProgramKey key(registry);
    if (key.Present()) StampVersion(key);
    ReadFields(key, settings);
    firstRun = key.NewlyCreated();
  }
  if (firstRun) SaveSettings(settings, registry);
}

void SaveSettings(const engine::CopySettings& settings, Registry& registry) {
  const ProgramKey key(registry);
  for (const engine::Setting& setting : engine::kSettings) {
    std::visit(
        [&](const auto& one) {
          key.WriteText(std::string(one.Name), StoredText(settings.*one.Field));
        },
        setting);
  }
  key.Flush(std::string(engine::NameOf(engine::kSettings.front())));
}

}  // namespace kestrow::settings
