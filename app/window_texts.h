// The texts of the app's windows (settings and Go to Folder…), in English and Chinese.
// The windows follow the stored language code the way the menu's titles do: a code
// that starts with "zh" in any letter case gives Chinese, any other English.
// Messages of the commands that a window runs (refusals) keep the command line's words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

enum class WindowText {
  settingsTitle,
  menuGroup,
  menuSwitch,
  menuSwitchSubtitle,
  languageGroup,
  languageDescription,
  english,
  chinese,
  favoritesGroup,
  favoritesDescription,  // {} of {}
  noFavorites,
  addApplication,
  addBundle,
  moveUp,
  moveDown,
  remove,
  dragHandle,
  chooserTitle,
  chooserSearch,
  chooserEmpty,
  add,
  cancel,
  bundleChooserTitle,
  terminalGroup,
  terminalDescription,
  terminalRow,
  terminalAutomatic,      // Automatic ({})
  terminalAutomaticNone,  //
  terminalOther,
  storageGroup,
  configurationRow,
  appSettingsRow,
  damagedTitle,
  reset,
  resetHeading,
  resetBody,
  goToFolderTitle,
  goToFolderPlaceholder,
  go,
  emptyPath,
  noSuchFolder,  // {}: the path as typed
  notAFolder,    // {}
  cannotOpen,    // {}: the reason
};

// True when languageCode gives Chinese texts.
bool chineseTexts(std::string_view languageCode);

// The text in Chinese or English.
std::string_view windowText(WindowText text, bool chinese);

// pattern with each "{}", in order, replaced by the next of values; a "{}" without a
// value is left as it is.
std::string fillText(std::string_view pattern, const std::vector<std::string>& values);

// Every text, for checks over the whole table.
const std::vector<WindowText>& allWindowTexts();

}  // namespace orvane::app
