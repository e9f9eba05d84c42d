// The folder picker's kinds and options, the same in both desktop shells: where the dialog is
// placed, which folder it selects and roots its tree at, its options and the OK button's state.
#pragma once

#include <cstdint>

enum TShowStyle : std::uint8_t { ssNone, ssCenterScreen, ssClient };
enum TSelectFolder : std::uint8_t {
  sfDesktop, sfManual, sfDrives, sfDesktopDir, sfFavorites, sfPrograms,
  sfRecent, sfSendTo, sfStartMenu, sfStartup, sfTemplates
};
enum TRootFolder : std::uint8_t {
  rfDesktop, rfManual, rfDrives, rfDesktopDir, rfFavorites, rfPrograms,
  rfRecent, rfSendTo, rfStartMenu, rfStartup, rfTemplates
};
enum TSHBrowseOption : std::uint8_t {
  sboDontGoBelowDomain, sboReturnFSAncestors, sboReturnOnlyFSDirs, sboStatusTextAndShowPath, sboStatusText
};
// A set of TSHBrowseOption, one bit per ordinal.
using TSHBrowseOptions = std::uint8_t;
constexpr TSHBrowseOptions OptionBit(TSHBrowseOption option) {
  return static_cast<TSHBrowseOptions>(1u << option);
}
enum TOKButtonState : std::uint8_t { obsUnchanged, obsEnabled, obsDisabled };
