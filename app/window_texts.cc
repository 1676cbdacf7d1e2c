/*
 * Keeps the window texts in one compile-time table whose positions are the numeric values of
 * WindowText, so a lookup is a plain array access. Compile-time checks hold the table and the enum
 * together. A caller turns the language code into a flag with chineseTexts, picks a text with
 * windowText, and completes one that has "{}" marks with fillText.
 */
#include "app/window_texts.h"

#include <array>
#include <utility>

#include "platform/foundation/text.h"

namespace orvane::app {

namespace {

// One row of the table. The text member repeats the row's position, which is what lets the order
// be checked; the views point at string literals and stay valid for the whole run.
struct Texts {
  WindowText text;
  std::string_view english;
  std::string_view chinese;
};

// In the order of WindowText, so that a text is found by its value.
constexpr std::array texts = {
    Texts{WindowText::settingsTitle, "Orvane", "Orvane"},
    Texts{WindowText::menuGroup, "Context Menu", "右键菜单"},
    Texts{WindowText::menuSwitch, "Show the Orvane Menu", "显示 Orvane 菜单"},
    Texts{WindowText::menuSwitchSubtitle, "In the context menus of the file manager",
          "在文件管理器的右键菜单中"},
    Texts{WindowText::languageGroup, "Language", "语言"},
    Texts{WindowText::languageDescription, "Of the menu and of this window", "菜单和本窗口的语言"},
    Texts{WindowText::english, "English", "English"},
    Texts{WindowText::chinese, "中文", "中文"},
    Texts{WindowText::favoritesGroup, "Favorite Apps", "常用应用"},
    Texts{WindowText::favoritesDescription, "In the menu in this order: {} of {}",
          "按此顺序显示在菜单中：{} 个，最多 {} 个"},
    Texts{WindowText::noFavorites, "No favorite apps yet", "还没有常用应用"},
    Texts{WindowText::addApplication, "Add Application…", "添加应用…"},
    Texts{WindowText::addBundle, "Add Bundle…", "添加应用包…"},
    Texts{WindowText::moveUp, "Move Up", "上移"},
    Texts{WindowText::moveDown, "Move Down", "下移"},
    Texts{WindowText::remove, "Remove", "移除"},
    Texts{WindowText::dragHandle, "Drag to move, or press Alt+Up or Alt+Down on the row",
          "拖动以移动，或在行上按 Alt+上 或 Alt+下"},
    Texts{WindowText::chooserTitle, "Add Application", "添加应用"},
    Texts{WindowText::chooserSearch, "Search applications", "搜索应用"},
    Texts{WindowText::chooserEmpty, "No applications found", "没有找到应用"},
    Texts{WindowText::add, "Add", "添加"},
    Texts{WindowText::cancel, "Cancel", "取消"},
    Texts{WindowText::bundleChooserTitle, "Choose an Application Bundle", "选择应用包"},
    Texts{WindowText::terminalGroup, "Terminal", "终端"},
    Texts{WindowText::terminalDescription, "The program that Open in Terminal starts",
          "“在终端中打开”所启动的程序"},
    Texts{WindowText::terminalRow, "Terminal", "终端"},
    Texts{WindowText::terminalAutomatic, "Automatic ({})", "自动（{}）"},
    Texts{WindowText::terminalAutomaticNone, "Automatic (none installed)", "自动（未安装终端）"},
    Texts{WindowText::terminalOther, "Other Program", "其他程序"},
    Texts{WindowText::storageGroup, "Storage", "存储"},
    Texts{WindowText::configurationRow, "Configuration", "配置"},
    Texts{WindowText::appSettingsRow, "App Settings", "应用设置"},
    Texts{WindowText::damagedTitle, "The Configuration Cannot Be Read", "无法读取配置"},
    Texts{WindowText::reset, "Reset…", "重置…"},
    Texts{WindowText::resetHeading, "Reset the Configuration?", "重置配置？"},
    Texts{WindowText::resetBody,
          "The damaged file is moved aside, not deleted, and a fresh configuration is "
          "saved in its place.",
          "损坏的文件会被移到一旁而不会被删除，并在原处保存一份新的配置。"},
    Texts{WindowText::goToFolderTitle, "Go to Folder…", "前往文件夹…"},
    Texts{WindowText::goToFolderPlaceholder, "A folder, such as ~/Documents",
          "文件夹，例如 ~/Documents"},
    Texts{WindowText::go, "Go", "前往"},
    Texts{WindowText::emptyPath, "Type the path of a folder.", "请输入文件夹的路径。"},
    Texts{WindowText::noSuchFolder, "There is no folder “{}”.", "没有文件夹“{}”。"},
    Texts{WindowText::notAFolder, "“{}” is not a folder.", "“{}”不是文件夹。"},
    Texts{WindowText::cannotOpen, "The folder could not be opened: {}", "无法打开文件夹：{}"},
};

// Compares each row's enumerator with its index. With the rows of moveUp (13) and moveDown (14)
// swapped, texts[13].text would be 14, the fold would be false and the build would stop.
template <std::size_t... I>
constexpr bool inOrder(std::index_sequence<I...>) {
  return ((static_cast<std::size_t>(texts[I].text) == I) && ...);
}
static_assert(inOrder(std::make_index_sequence<texts.size()>()),
              "the table lists every text once, in the order of WindowText");
// The order check alone would also pass for a table that ends early, so this ties its size to the
// last enumerator. A text appended after cannotOpen has to be named here instead.
static_assert(static_cast<std::size_t>(WindowText::cannotOpen) + 1 == texts.size());

}  // namespace

// Just the first two characters count: "zh", "zh-Hans" and "ZH_TW" give true, an empty code gives
// false.
bool chineseTexts(std::string_view languageCode) {
  return text::asciiLowercase(languageCode).starts_with("zh");
}

// The index is not checked at run time; the assertions above make it valid for every named
// enumerator. The view returned refers to static text, so callers may keep it.
std::string_view windowText(WindowText text, bool chinese) {
  const auto& entry = texts[static_cast<std::size_t>(text)];
  return chinese ? entry.chinese : entry.english;
}

// Copies the pattern piece by piece and does not scan inserted values again, so a folder name that
// itself contains "{}" stays as typed. "{} of {}" with "3" and "16" gives "3 of 16"; surplus
// values are ignored.
std::string fillText(std::string_view pattern, const std::vector<std::string>& values) {
  std::string result;
  std::size_t next = 0;
  while (!pattern.empty()) {
    const auto mark = pattern.find("{}");
    // Leaving here keeps the unread rest of the pattern, with any marks that have no value, for
    // the append after the loop.
    if (mark == std::string_view::npos || next == values.size()) break;
    result.append(pattern.substr(0, mark));
    result.append(values[next++]);
    // Drops the copied text and the two characters of the mark: "{} of {}" has its mark at 0 and
    // leaves " of {}".
    pattern.remove_prefix(mark + 2);
  }
  result.append(pattern);
  return result;
}

// Built from the table on the first call and shared afterwards, so the reference stays valid and
// the list has the order of the enum.
const std::vector<WindowText>& allWindowTexts() {
  static const std::vector<WindowText> all = [] {
    std::vector<WindowText> list;
    list.reserve(texts.size());
    for (const auto& entry : texts) list.push_back(entry.text);
    return list;
  }();
  return all;
}

}  // namespace orvane::app
