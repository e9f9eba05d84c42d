// What the main window does, without any toolkit: the boxes in and out of the settings, Start and
// Stop with their texts, the auto start, the tray presence, the exit question and the end. Each
// desktop shell implements MainFormView and forwards its events to MainFormLogic, so both do the
// same steps in the same order with the same texts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/CopySettings.h"
#include "engine/PassObserver.h"
#include "engine/RunState.h"
#include "engine/Timer.h"
#include "engine/cache/CacheFinder.h"
#include "platform/ChangeWatch.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"
#include "platform/Registry.h"
#include "shell/core/FolderPickerTypes.h"

namespace kestrow::engine {
class RunController;
}

namespace kestrow::shell {

// The boxes that show a field of the settings, the picture-size dialog's among them.
enum class EditBox {
  CacheFolder,
  CopyFolder,
  ExtendName,
  MinSize,
  MaxSize,
  ScanTime,
  MinWidth,
  MaxWidth,
  MinHeight,
  MaxHeight,
};
enum class CheckBox { ExtendAll, IconStart, OldCacheCopy, NewOverWrite, PicSize };

// The box that shows a setting, and whether it holds a folder.
struct SettingBox {
  std::string_view Setting;
  std::variant<EditBox, CheckBox> Box;
  bool Folder = false;
};

// Each setting's box, in the order of the settings table.
inline constexpr std::array<SettingBox, 15> kSettingBoxes = {{
    {"CacheFolder", EditBox::CacheFolder, true},
    {"CopyFolder", EditBox::CopyFolder, true},
    {"ExtendName", EditBox::ExtendName},
    {"ExtendAll", CheckBox::ExtendAll},
    {"MinSize", EditBox::MinSize},
    {"MaxSize", EditBox::MaxSize},
    {"ScanTime", EditBox::ScanTime},
    {"IconStart", CheckBox::IconStart},
    {"OldCacheCopy", CheckBox::OldCacheCopy},
    {"NewOverWrite", CheckBox::NewOverWrite},
    {"PicSize", CheckBox::PicSize},
    {"MinWidth", EditBox::MinWidth},
    {"MaxWidth", EditBox::MaxWidth},
    {"MinHeight", EditBox::MinHeight},
    {"MaxHeight", EditBox::MaxHeight},
}};

// A switch shows in a check box, a text or a number in an edit box.
constexpr bool BoxFitsSetting(const SettingBox& box, const engine::Setting& setting) {
  const bool isSwitch = std::holds_alternative<engine::SwitchSetting>(setting);
  return box.Setting == engine::NameOf(setting) &&
         std::holds_alternative<CheckBox>(box.Box) == isSwitch;
}

constexpr bool EverySettingHasItsBox() {
  if (kSettingBoxes.size() != engine::kSettings.size()) return false;
  for (std::size_t i = 0; i < kSettingBoxes.size(); ++i)
    if (!BoxFitsSetting(kSettingBoxes[i], engine::kSettings[i])) return false;
  return true;
}
static_assert(EverySettingHasItsBox());
enum class TrayPicture { Idle, Copying };

// The windows as the logic sees them. Texts are UTF-8. Nothing here may throw.
class MainFormView {
 public:
  virtual ~MainFormView() = default;

  virtual std::string EditText(EditBox box) const = 0;
  virtual void SetEditText(EditBox box, const std::string& text) = 0;
  virtual bool IsChecked(CheckBox box) const = 0;
  virtual void SetChecked(CheckBox box, bool checked) = 0;
  virtual void SetExtendNameEnabled(bool enabled) = 0;
  virtual void FocusEdit(EditBox box) = 0;
  // Start enabled and Stop disabled, or the other way round.
  virtual void SetStartEnabled(bool startEnabled) = 0;
  virtual void ShowStatus(const std::string& statusLine, const std::string& trayHint) = 0;
  // The window caption, which is also the application title.
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetStatusBarHint(const std::string& hint) = 0;

  virtual void ShowTrayPicture(TrayPicture picture) = 0;
  virtual void SetTrayIconShown(bool shown) = 0;
  virtual void SetOpenMenuItemEnabled(bool enabled) = 0;
  // Takes the taskbar button away (the window is already minimised).
  virtual void HideApplication() = 0;
  virtual void MinimiseApplication() = 0;
  virtual void RestoreApplication() = 0;
  virtual void BringToFront() = 0;
  // A modal question with Yes and No, No the default, the question icon. True for Yes.
  virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
  // Ends the program through the main window's close; an active run makes its last pass.
  virtual void CloseMainWindow() = 0;
  // The application's error box; ErrorBoxText has already been applied.
  virtual void ShowErrorBox(const std::string& message) = 0;

  virtual void ShowPicSizeDialog() = 0;
  // The folder picker opened with `prompt` at the folder named by `startAt`; the chosen folder's
  // path, or nothing when the user cancelled.
  virtual std::optional<std::string> BrowseForFolder(const std::string& prompt,
                                                     const std::string& startAt) = 0;
  // A modal list of `rows` under `prompt`, the first row selected; the row the user chose, or
  // nothing when the user cancelled.
  virtual std::optional<std::size_t> ChooseFromList(const std::string& caption,
                                                    const std::string& prompt,
                                                    const std::vector<std::string>& rows) = 0;
};

struct MainFormServices {
  // Opens the settings store; called once, by FormCreate.
  std::function<platform::Registry&()> OpenRegistry;
  // A message for the user once the settings are loaded; may be left empty.
  std::function<std::optional<std::string>()> TakeRegistryNotice;
  const platform::FileSystem& Files;
  const platform::Clock& Clock;
  platform::NumberSeparators Separators;
  // Where the user's browsers keep their caches.
  engine::UserFolders Folders;
  // The change watch that lets a tick pass over what changed only; without one, every pass looks
  // at everything.
  std::function<std::unique_ptr<platform::ChangeWatch>()> MakeChangeWatch = {};
};

// The main window's three timers, owned by the shell.
struct MainFormTimers {
  engine::Timer& Scan;
  engine::Timer& Start;
  engine::Timer& Access;
};

inline constexpr std::uint32_t kScanTimerMilliseconds = 1000;
inline constexpr std::uint32_t kStartTimerMilliseconds = 10;
inline constexpr std::uint32_t kAccessTimerMilliseconds = 500;
inline constexpr int kScanTimeStep = 5;
inline constexpr int kScanTimeLowest = 5;
inline constexpr int kScanTimeHighest = 300;

// The windows' client areas at 96 DPI, in pixels; neither window can be resized.
inline constexpr int kMainClientWidth = 419;
inline constexpr int kMainClientHeight = 261;
inline constexpr int kPicSizeClientWidth = 307;
inline constexpr int kPicSizeClientHeight = 83;

// The folder chooser takes file-system folders only, and shows the path of the folder selected.
inline constexpr TSHBrowseOptions kFolderChooserOptions =
    OptionBit(sboReturnOnlyFSDirs) | OptionBit(sboStatusTextAndShowPath) | OptionBit(sboStatusText);

class MainFormLogic : private engine::PassObserver {
 public:
  MainFormLogic(MainFormView& view, MainFormTimers timers, MainFormServices services);
  ~MainFormLogic() override;

  const engine::CopySettings& Settings() const { return settings_; }
  const engine::RunState& State() const { return state_; }
  // FormShow has run at least once.
  bool ControlsFilled() const { return controls_filled_; }

  // The creation steps from the run state on: caption, first texts, the settings, the auto start.
  void FormCreate();
  void FormShow();
  void OkButtonClick();
  void CancelButtonClick();
  void ExtendAllCheckBoxClick();
  void PicSizeButtonClick();
  void CacheFolderButtonClick();
  void CopyFolderButtonClick();
  void StartButtonClick();
  void StopButtonClick();
  void TimerTimer();
  void StartTimerTimer();
  void AccessTimerTimer();
  void GoToTray();
  // The title bar's close button, Alt+F4, the system menu's close entry: away to the tray.
  void CloseBoxClick();
  void OpenMenuItemClick();
  void ExitMenuItemClick();
  void ExitButtonClick();
  // The session asks whether it may end (WM_QUERYENDSESSION, Qt's commitDataRequest), and another
  // program may still refuse: the last pass of an active run is made now, and the program goes on.
  void HandleQueryEndSession();
  // The session's end as decided: `ending` false when the log-off was cancelled, and the program
  // goes on as it was; true when it goes ahead, and the window closes without the question.
  void HandleEndSession(bool ending);
  // The main window's destruction: the last pass of an active run.
  void FinalPass();

  // Once the window is first shown: with no cache folder set yet, the browser caches found are
  // offered at once.
  void FirstShown();

  // Runs `work`; an exception out of it goes to the error box. True when `work` ended normally.
  bool Guarded(const std::function<void()>& work);

 private:
  // The caches found offered for the cache folder box, all of the cache home's together first
  // when it holds any, with, when `withOtherFolder`, a last row that leads to the folder chooser
  // (which opens at once when none is found).
  void OfferFoundCaches(bool withOtherFolder);
  void LoadSettingsAtStart();
  // Takes every box into the settings and stores them; the number boxes then show the numbers
  // taken.
  void ApplySettings();
  void ShowNumbersTaken();
  void BrowseIntoEdit(EditBox box, const std::string& prompt);
  bool AskToExit();
  void Show(const SettingBox& place, const std::string& text);
  void Show(const SettingBox& place, std::int32_t number);
  void Show(const SettingBox& place, bool checked);
  // What the box of a setting holds, as the setting takes it.
  std::string Entered(const SettingBox& place, const engine::TextSetting& setting) const;
  std::int32_t Entered(const SettingBox& place, const engine::NumberSetting& setting) const;
  bool Entered(const SettingBox& place, const engine::SwitchSetting& setting) const;

  void ShowCopyingPicture() override;
  void EnableAccessTimer() override;
  void ShowSummaries(const std::string& statusLine, const std::string& trayHint) override;

  MainFormView& view_;
  MainFormTimers timers_;
  MainFormServices services_;
  platform::Registry* registry_ = nullptr;
  engine::CopySettings settings_;
  engine::RunState state_;
  std::unique_ptr<engine::RunController> controller_;
  bool controls_filled_ = false;
};

// The error box's text: a "." is added when the last byte sorts above "." (every character beyond
// ASCII does), so a sentence that already ends in punctuation is left alone.
std::string ErrorBoxText(const std::string& message);

// Runs `work`; the message of an exception out of it goes to `show`, already made into the error
// box's text. True when `work` ended normally.
bool RunGuarded(const std::function<void()>& work,
                const std::function<void(const std::string&)>& show);

// What the main window does with a system command.
enum class SystemCommandAction {
  Ignore,           // the sizing commands: the window cannot be resized
  ToTray,           // the close command: minimise, then into the tray
  DefaultThenTray,  // minimise: the window system's handling, then into the tray
  Default,          // everything else: the window system's handling
};
// `code` compared whole, its four low bits included.
SystemCommandAction ActionForSystemCommand(unsigned code);

}  // namespace kestrow::shell
