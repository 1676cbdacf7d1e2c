// orvane-dolphin-loader: loads a KIO file-item-action plugin the way Dolphin's menus do
// (its metadata read with KPluginMetaData, the plugin made by its KPluginFactory for
// each menu, parented to that menu's owner, and asked for actions(items, window)), puts
// the actions in a menu, prints them and can trigger one. It runs a QApplication on the
// offscreen platform unless QT_QPA_PLATFORM names another.
//
//   orvane-dolphin-loader PLUGIN [--background] [--activate TEXT] [--repeat N]
//                         [--settle-ms MS] [--clipboard FILE] LOCATION…
//
// Actions are printed as file_manager_loader.cc prints items: "<label>\t<name>" with two
// spaces of indent per submenu level, then "\ticon=<name>" when there is an icon and
// "\tinsensitive" when the action is disabled; a separator is "---\t<name>". With
// --background the one folder is given alone, as Dolphin describes the background of the
// folder it shows. --clipboard writes the application's clipboard text to FILE after the
// activation. With --repeat the menu is made N more times, each time released as Dolphin
// releases it, and "repeated N" and "live items N" (the actions of all those menus still
// alive) are printed.
#include <KAbstractFileItemActionPlugin>
#include <KFileItem>
#include <KFileItemListProperties>
#include <KPluginFactory>
#include <KPluginMetaData>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenu>
#include <QMimeDatabase>
#include <QMimeType>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* programName = "dolphin-loader";

// What Dolphin's menu makes for one right-click: the plugin (owned by the menu's
// KFileItemActions, here an owner object) and the menu holding its actions.
struct ContextMenu {
  std::unique_ptr<QObject> owner = std::make_unique<QObject>();
  std::unique_ptr<QMenu> menu;
};

// The label as the person reads it: Qt shows "&&" as "&" and drops a single "&", which
// marks the shortcut letter after it.
std::string label(const QAction* action) {
  const QString text = action->text();
  QString shown;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    shown.append(text[i]);
  }
  return shown.toStdString();
}

void print(const QList<QAction*>& actions, int depth) {
  for (const QAction* action : actions) {
    const std::string indent(2 * static_cast<std::size_t>(depth), ' ');
    if (action->isSeparator()) {
      std::cout << indent << "---\t" << action->objectName().toStdString() << '\n';
      continue;
    }
    std::cout << indent << label(action) << '\t' << action->objectName().toStdString();
    if (!action->icon().isNull()) {
      const QString name = action->icon().name();
      std::cout << "\ticon=" << (name.isEmpty() ? "(image)" : name.toStdString());
    }
    if (!action->isEnabled()) std::cout << "\tinsensitive";
    std::cout << '\n';
    if (action->menu()) print(action->menu()->actions(), depth + 1);
  }
}

// The first action, depth first, named text, or else labelled so.
QAction* find(const QList<QAction*>& actions, const std::string& text) {
  for (QAction* action : actions) {
    if (action->objectName().toStdString() == text) return action;
    if (action->menu())
      if (QAction* found = find(action->menu()->actions(), text)) return found;
  }
  for (QAction* action : actions) {
    if (!action->isSeparator() && label(action) == text) return action;
    if (action->menu())
      if (QAction* found = find(action->menu()->actions(), text)) return found;
  }
  return nullptr;
}

long liveItems = 0;

void track(const QList<QAction*>& actions) {
  for (QAction* action : actions) {
    ++liveItems;
    QObject::connect(action, &QObject::destroyed, [] { --liveItems; });
    if (action->menu()) track(action->menu()->actions());
  }
}

void runEvents(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Loads a Dolphin file-item-action plugin as Dolphin does and shows its actions."};
  std::string pluginPath;
  std::vector<std::string> locations;
  bool background = false;
  std::string activateText;
  int repeat = 0;
  int settleMilliseconds = 100;
  std::string clipboardFile;
  app.add_option("plugin", pluginPath, "the plugin (.so)")->required();
  app.add_option("locations", locations,
                 "files (or, with --background, one folder): paths or URLs");
  app.add_flag("--background", background, "ask for the background menu of the one folder given");
  app.add_option("--activate", activateText,
                 "trigger the action with this name, or else this label");
  app.add_option("--repeat", repeat, "make the menu this many more times")
      ->check(CLI::PositiveNumber);
  app.add_option("--settle-ms", settleMilliseconds,
                 "how long to run the event loop after an activation")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--clipboard", clipboardFile,
                 "write the clipboard's text to this file after the activation");
  CLI11_PARSE(app, argc, argv);
  if (background && locations.size() != 1) {
    std::cerr << programName << ": --background takes exactly one folder\n";
    return 2;
  }

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  QWidget window;

  const KPluginMetaData metaData(QFileInfo(QString::fromStdString(pluginPath)).absoluteFilePath());
  if (!metaData.isValid()) {
    std::cerr << programName << ": " << pluginPath << " holds no plugin metadata\n";
    return 1;
  }
  KFileItemList items;
  for (const std::string& location : locations) {
    const QString text = QString::fromStdString(location);
    const QUrl url = text.contains(QStringLiteral("://"))
                         ? QUrl(text)
                         : QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
    items.append(KFileItem(url));
  }
  const KFileItemListProperties properties(items);
  // KIO asks a plugin only when the items' common type (a file's at least
  // application/octet-stream) inherits one of the types its metadata names.
  QString commonType = properties.mimeType();
  if (commonType.isEmpty() && properties.isFile()) {
    commonType = QStringLiteral("application/octet-stream");
  }
  const QMimeType common = QMimeDatabase().mimeTypeForName(commonType);
  const QStringList offered = metaData.mimeTypes();
  if (std::none_of(offered.begin(), offered.end(),
                   [&common](const QString& type) { return common.inherits(type); })) {
    std::cerr << programName << ": KIO would not ask the plugin for items of type "
              << commonType.toStdString()
              << " (its MimeTypes: " << offered.join(QStringLiteral(", ")).toStdString() << ")\n";
    return 1;
  }

  auto request = [&]() -> std::optional<ContextMenu> {
    ContextMenu context;
    auto made = KPluginFactory::instantiatePlugin<KAbstractFileItemActionPlugin>(
        metaData, context.owner.get());
    if (!made.plugin) {
      std::cerr << programName << ": " << made.errorString.toStdString() << "\n";
      return std::nullopt;
    }
    context.menu = std::make_unique<QMenu>(&window);
    context.menu->addActions(made.plugin->actions(properties, &window));
    return context;
  };

  int status = 0;
  {
    auto context = request();
    if (!context) return 1;
    print(context->menu->actions(), 0);
    std::cout.flush();
    if (!activateText.empty()) {
      if (QAction* chosen = find(context->menu->actions(), activateText)) {
        chosen->trigger();
        runEvents(settleMilliseconds);
        if (!clipboardFile.empty()) {
          std::ofstream(clipboardFile, std::ios::binary)
              << QGuiApplication::clipboard()->text().toStdString();
        }
      } else {
        std::cerr << programName << ": no action is named or labelled \"" << activateText << "\"\n";
        status = 1;
      }
    }
  }

  for (int i = 0; i < repeat; ++i) {
    // Between right-clicks Dolphin's event loop runs what the plugin left for it.
    QCoreApplication::processEvents();
    if (auto context = request()) track(context->menu->actions());
  }
  if (repeat > 0) {
    QCoreApplication::processEvents();
    std::cout << "repeated " << repeat << "\n";
    std::cout << "live items " << liveItems << "\n";
  }
  return status;
}
