// The main window's handlers, the same for every desktop shell.
#include "shell/core/MainFormLogic.h"

#include <exception>
#include <filesystem>
#include <utility>
#include <variant>

#include "engine/RunController.h"
#include "engine/RunPreparation.h"
#include "engine/Summaries.h"
#include "settings/NumberField.h"
#include "settings/SettingsStore.h"
#include "shell/core/FoundCacheText.h"
#include "shell/core/Texts.inc"
#include "platform/AsciiText.h"

namespace kestrow::shell {

// The controller holds references to settings_ and state_, which are declared before controller_
// and so are built first. It is given this object as its pass observer, so its passes call
// ShowCopyingPicture, EnableAccessTimer and ShowSummaries. An empty MakeChangeWatch hands it
// nullptr.
MainFormLogic::MainFormLogic(MainFormView& view, MainFormTimers timers, MainFormServices services)
    : view_(view),
      timers_(timers),
      services_(std::move(services)),
      controller_(std::make_unique<engine::RunController>(
          settings_, state_, timers_.Scan, services_.Clock,
          engine::PassServices{services_.Files, *this, services_.Separators},
          services_.MakeChangeWatch ? services_.MakeChangeWatch() : nullptr)) {}

MainFormLogic::~MainFormLogic() = default;

bool MainFormLogic::Guarded(const std::function<void()>& work) {
  return RunGuarded(work, [this](const std::string& text) { view_.ShowErrorBox(text); });
}

void MainFormLogic::FormCreate() {
  state_.Running = false;
  state_.CopiedCount = 0;
  state_.CopiedBytes = 0;
  view_.SetCaption(KT_CAPTION);
  view_.ShowStatus(KT_STATUS_NOT_STARTED, KT_TRAY_NOT_STARTED);
  view_.SetStatusBarHint(KT_STATUS_BAR_HINT);
  LoadSettingsAtStart();
}

void MainFormLogic::LoadSettingsAtStart() {
  // registry_ is set only here, and ApplySettings saves through it. So FormCreate must come before
  // any OK click or Start.
  registry_ = &services_.OpenRegistry();
  const bool loaded = Guarded([this] { settings::LoadSettings(settings_, *registry_); });
  // The notice is shown whether or not the load succeeded, after any error box the load raised.
  if (services_.TakeRegistryNotice) {
    if (const std::optional<std::string> notice = services_.TakeRegistryNotice())
      view_.ShowErrorBox(ErrorBoxText(*notice));
  }
  // A load that failed part-way must not start a run with half its settings.
  if (loaded && settings_.IconStart) timers_.Start.SetEnabled(true);
}

void MainFormLogic::FormShow() {
  controls_filled_ = true;
  // Entry i of the settings table goes to kSettingBoxes[i], whose order the static_assert checks.
  // std::visit picks the Show overload from the field's type: text, 32-bit number or switch.
  for (std::size_t i = 0; i < engine::kSettings.size(); ++i)
    std::visit([&](const auto& setting) { Show(kSettingBoxes[i], settings_.*setting.Field); },
               engine::kSettings[i]);
  // Runs after the ExtendAll box is filled, so the ExtendName box's enabled state matches the
  // loaded switch.
  ExtendAllCheckBoxClick();
}

void MainFormLogic::Show(const SettingBox& place, const std::string& text) {
  view_.SetEditText(std::get<EditBox>(place.Box), text);
}

void MainFormLogic::Show(const SettingBox& place, std::int32_t number) {
  view_.SetEditText(std::get<EditBox>(place.Box), std::to_string(number));
}

void MainFormLogic::Show(const SettingBox& place, bool checked) {
  view_.SetChecked(std::get<CheckBox>(place.Box), checked);
}

void MainFormLogic::OkButtonClick() {
  Guarded([this] { ApplySettings(); });
}

void MainFormLogic::ApplySettings() {
  // Each field is assigned in place. If a later box throws, the earlier fields stay taken, but
  // nothing is saved and the run is not restarted.
  for (std::size_t i = 0; i < engine::kSettings.size(); ++i) {
    std::visit(
        [&](const auto& setting) { settings_.*setting.Field = Entered(kSettingBoxes[i], setting); },
        engine::kSettings[i]);
  }
  ShowNumbersTaken();
  settings::SaveSettings(settings_, *registry_);
  // Restarting makes a run already going use the settings just stored.
  controller_->RestartIfRunning();
}

// A number box whose text was no number, or was typed in full-width digits, would go on showing
// something other than what the run uses: each shows the number it gave.
void MainFormLogic::ShowNumbersTaken() {
  for (std::size_t i = 0; i < engine::kSettings.size(); ++i) {
    if (const auto* number = std::get_if<engine::NumberSetting>(&engine::kSettings[i]))
      Show(kSettingBoxes[i], settings_.*number->Field);
  }
}

// A folder typed or pasted with blanks around it means the folder without them.
std::string MainFormLogic::Entered(const SettingBox& place, const engine::TextSetting&) const {
  const std::string text = view_.EditText(std::get<EditBox>(place.Box));
  // Only the two folder boxes are trimmed; the ExtendName text is taken exactly as typed.
  return place.Folder ? platform::TrimControlAndBlank(text) : text;
}

std::int32_t MainFormLogic::Entered(const SettingBox& place,
                                    const engine::NumberSetting& setting) const {
  // The setting's Default is handed to the parser as the value to fall back on.
  return settings::ParseNumberFieldUtf8(view_.EditText(std::get<EditBox>(place.Box)),
                                        setting.Default);
}

bool MainFormLogic::Entered(const SettingBox& place, const engine::SwitchSetting&) const {
  return view_.IsChecked(std::get<CheckBox>(place.Box));
}

void MainFormLogic::CancelButtonClick() {
  // Cancel refills every box from the stored settings, so unsaved edits are lost.
  Guarded([this] { FormShow(); });
}

void MainFormLogic::ExtendAllCheckBoxClick() {
  view_.SetExtendNameEnabled(!view_.IsChecked(CheckBox::ExtendAll));
}

void MainFormLogic::PicSizeButtonClick() {
  Guarded([this] { view_.ShowPicSizeDialog(); });
}

void MainFormLogic::CacheFolderButtonClick() {
  Guarded([this] { OfferFoundCaches(true); });
}

void MainFormLogic::FirstShown() {
  Guarded([this] {
    // Only runs when no cache folder is set yet. It offers no "other folder" row, so when nothing
    // is found, nothing opens.
    if (settings_.CacheFolder.empty()) OfferFoundCaches(false);
  });
}

void MainFormLogic::OfferFoundCaches(bool withOtherFolder) {
  const std::vector<engine::FoundCache> found =
      engine::FindBrowserCaches(services_.Files, services_.Folders);
  if (found.empty()) {
    if (withOtherFolder) BrowseIntoEdit(EditBox::CacheFolder, KT_CACHE_FOLDER_PROMPT);
    return;
  }
  // Each row, and the folder it fills the box with.
  std::vector<std::string> rows;
  std::vector<std::string> folders;
  // rows and folders stay index-aligned. With a combined row, two caches and the extra row, rows
  // has 4 entries and folders has 3, so choice 3 opens the chooser. Without a combined row, choice
  // 2 of 3 does.
  if (const std::optional<engine::CachesTogether> together =
          engine::FindCachesTogether(services_.Files, services_.Folders, found)) {
    rows.push_back(CachesTogetherRow(*together, services_.Separators));
    folders.push_back(together->Path);
  }
  for (const engine::FoundCache& cache : found) {
    rows.push_back(FoundCacheRow(cache, services_.Separators));
    folders.push_back(cache.Path);
  }
  if (withOtherFolder) rows.push_back(KT_FOUND_CACHES_OTHER_FOLDER);
  const std::optional<std::size_t> chosen =
      view_.ChooseFromList(KT_FOUND_CACHES_CAPTION, KT_FOUND_CACHES_PROMPT, rows);
  // A cancelled list leaves the box as it was.
  if (!chosen) return;
  if (*chosen >= folders.size()) {
    BrowseIntoEdit(EditBox::CacheFolder, KT_CACHE_FOLDER_PROMPT);
    return;
  }
  view_.SetEditText(EditBox::CacheFolder, folders[*chosen]);
  view_.FocusEdit(EditBox::CacheFolder);
}

void MainFormLogic::CopyFolderButtonClick() {
  Guarded([this] { BrowseIntoEdit(EditBox::CopyFolder, KT_COPY_FOLDER_PROMPT); });
}

void MainFormLogic::BrowseIntoEdit(EditBox box, const std::string& prompt) {
  // The chooser may wander through folders; the program's own current folder must not move.
  const std::filesystem::path remembered = std::filesystem::current_path();
  // The chooser opens at whatever the box holds now.
  if (const std::optional<std::string> chosen = view_.BrowseForFolder(prompt, view_.EditText(box))) {
    view_.SetEditText(box, *chosen);
    view_.FocusEdit(box);
  }
  // Restored whether the chooser returned a folder or was cancelled.
  std::filesystem::current_path(remembered);
}

void MainFormLogic::StartButtonClick() {
  Guarded([this] {
    // The steps handed to Start are: disable Start, show the starting texts, then commit the boxes
    // through ApplySettings.
    controller_->Start([this] {
      view_.SetStartEnabled(false);
      view_.ShowStatus(KT_STATUS_STARTING, KT_TRAY_STARTING);
      ApplySettings();
    });
  });
}

void MainFormLogic::StopButtonClick() {
  Guarded([this] {
    controller_->StopRun();
    // Start is re-enabled and the stopped texts are shown once StopRun returns.
    view_.SetStartEnabled(true);
    view_.ShowStatus(KT_STATUS_STOPPED, KT_TRAY_STOPPED);
  });
}

void MainFormLogic::TimerTimer() {
  Guarded([this] { controller_->OnTick(); });
}

void MainFormLogic::StartTimerTimer() {
  // Disabled first, so the auto start fires once. LoadSettingsAtStart enables it only when
  // IconStart is set and the load succeeded.
  timers_.Start.SetEnabled(false);
  // A window that has not been shown yet still holds the boxes' first texts; the Start below
  // commits the boxes, so they must hold the loaded settings first.
  if (!controls_filled_) Guarded([this] { FormShow(); });
  view_.MinimiseApplication();
  GoToTray();
  StartButtonClick();
}

void MainFormLogic::AccessTimerTimer() {
  // A one-shot timer, enabled by EnableAccessTimer; it puts the tray picture back to idle.
  timers_.Access.SetEnabled(false);
  view_.ShowTrayPicture(TrayPicture::Idle);
}

void MainFormLogic::GoToTray() {
  view_.HideApplication();
  view_.SetTrayIconShown(true);
  view_.SetOpenMenuItemEnabled(true);
}

void MainFormLogic::CloseBoxClick() {
  view_.MinimiseApplication();
  GoToTray();
}

void MainFormLogic::OpenMenuItemClick() {
  // GoToTray enables this item again.
  view_.SetOpenMenuItemEnabled(false);
  view_.RestoreApplication();
  view_.BringToFront();
}

void MainFormLogic::ExitMenuItemClick() {
  if (!AskToExit()) return;
  // Leaving from the tray menu removes the tray icon before closing; the Exit button skips this
  // step.
  view_.SetTrayIconShown(false);
  view_.CloseMainWindow();
}

void MainFormLogic::ExitButtonClick() {
  if (AskToExit()) view_.CloseMainWindow();
}

void MainFormLogic::HandleQueryEndSession() {
  // Errors from this last pass go to the error box; the program keeps running either way.
  Guarded([this] { controller_->PassBeforeSessionEnd(); });
}

void MainFormLogic::HandleEndSession(bool ending) {
  if (ending) view_.CloseMainWindow();
}

void MainFormLogic::FinalPass() {
  Guarded([this] { controller_->FinalPass(); });
}

bool MainFormLogic::AskToExit() { return view_.AskYesNo(KT_EXIT_QUESTION, KT_EXIT_QUESTION_CAPTION); }

void MainFormLogic::ShowCopyingPicture() { view_.ShowTrayPicture(TrayPicture::Copying); }

void MainFormLogic::EnableAccessTimer() { timers_.Access.SetEnabled(true); }

void MainFormLogic::ShowSummaries(const std::string& statusLine, const std::string& trayHint) {
  view_.ShowStatus(statusLine, trayHint);
}

std::string ErrorBoxText(const std::string& message) {
  // "Disk full" ends in 'l', which sorts above '.', and becomes "Disk full.". "Done!" ends in '!',
  // which sorts below '.', and "x." ends in '.' itself, so both stay unchanged. An empty message
  // stays empty.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

bool RunGuarded(const std::function<void()>& work,
                const std::function<void(const std::string&)>& show) {
  try {
    work();
    return true;
  } catch (const std::exception& error) {
    show(ErrorBoxText(error.what()));
  } catch (...) {
    show(ErrorBoxText(KT_UNEXPECTED_ERROR));
  }
  return false;
}

SystemCommandAction ActionForSystemCommand(unsigned code) {
  // These are the Windows SC_SIZE, SC_MINIMIZE and SC_CLOSE values. The range 0xF000 to 0xF008
  // also covers the sizing codes with an edge in their low bits.
  constexpr unsigned kSize = 0xF000;
  constexpr unsigned kLastSizeVariant = 0xF008;
  constexpr unsigned kMinimize = 0xF020;
  constexpr unsigned kClose = 0xF060;
  // Because codes are compared whole, 0xF001 is ignored, while 0xF061 and 0xF021 take the default
  // path instead of the tray.
  if (code >= kSize && code <= kLastSizeVariant) return SystemCommandAction::Ignore;
  if (code == kClose) return SystemCommandAction::ToTray;
  if (code == kMinimize) return SystemCommandAction::DefaultThenTray;
  return SystemCommandAction::Default;
}

}  // namespace kestrow::shell
