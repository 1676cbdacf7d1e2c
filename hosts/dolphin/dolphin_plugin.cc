// The Dolphin plugin, a KIO file-item-action plugin: for every right-click Dolphin (any
// KIO file view) makes the plugin object and asks it for the actions of the items it
// shows the menu for; the host core answers with the extension's menu as QActions.
// Dolphin describes a selection by its items and the background of a folder by the
// folder alone, which is how a selection of just that folder looks too: one folder is
// given the folder's container menu (its items act on the folder itself, as they would
// for that folder selected), anything else the items menu of a selection, whose target
// is the folder that holds it. Menus are asked for afresh every time, so a changed
// configuration shows at the next right-click.
#include <glib.h>
#include <KAbstractFileItemActionPlugin>
#include <KFileItem>
#include <KFileItemListProperties>
#include <KPluginFactory>
#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/core/host.h"
#include "hosts/core/host_pasteboard.h"
#include "hosts/core/module.h"
#include "platform/appkit/menu.h"
#include "platform/foundation/url.h"

namespace {

using orvane::Menu;
using orvane::MenuItem;
using orvane::URL;
using orvane::hosts::Host;

const orvane::hosts::FileManager dolphin = {"Dolphin", "--dolphin", "kquitapp5 dolphin"};

// The clipboard of Dolphin's Qt application, which keeps copied text for as long as
// Dolphin runs.
class QtPasteboard final : public orvane::hosts::HostPasteboard {
 public:
  std::int64_t clearContents() override {
    if (QClipboard* clipboard = current()) clipboard->clear();
    return ++changeCount_;
  }

  bool setString(std::string_view string, std::string_view) override {
    QClipboard* clipboard = current();
    if (clipboard == nullptr) {
      failure_ = "the text could not be copied: Dolphin's clipboard has gone. Restart Dolphin (" +
                 dolphin.restart + ")";
      return false;
    }
    clipboard->setText(QString::fromUtf8(string.data(), static_cast<int>(string.size())));
    ++changeCount_;
    return true;
  }

  std::optional<std::string> takeFailure() override {
    return std::exchange(failure_, std::nullopt);
  }

 private:
  static QClipboard* current() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
               ? QGuiApplication::clipboard()
               : nullptr;
  }

  std::int64_t changeCount_ = 0;
  std::optional<std::string> failure_;
};

// The host, started at the first right-click and kept until the application goes. A
// host that could not start has said why once; the plugin then offers nothing.
std::shared_ptr<Host> startedHost;
bool startTried = false;

std::shared_ptr<Host> host(const void* entryPoint) {
  if (!startTried) {
    startTried = true;
    std::unique_ptr<orvane::hosts::HostPasteboard> pasteboard;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
      pasteboard = std::make_unique<QtPasteboard>();
    }
    startedHost = orvane::hosts::startModuleHost(dolphin, entryPoint, ORVANE_MODULE_APP_BUNDLE,
                                                 nullptr, std::move(pasteboard));
    if (startedHost && QCoreApplication::instance() != nullptr) {
      qAddPostRoutine([] { startedHost.reset(); });
    }
  }
  return startedHost;
}

std::optional<URL> itemURL(const KFileItem& item) {
  const QByteArray uri = item.mostLocalUrl().toString(QUrl::FullyEncoded).toUtf8();
  return orvane::hosts::locationURL(uri.constData(), item.isDir());
}

std::optional<URL> folderHolding(const KFileItem& item) {
  const QUrl folder =
      item.mostLocalUrl()
          .adjusted(QUrl::StripTrailingSlash)
          .adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment);
  const QByteArray uri = folder.toString(QUrl::FullyEncoded).toUtf8();
  return orvane::hosts::locationURL(uri.constData(), true);
}

QIcon iconOf(const MenuItem& item) {
  const char* icon = orvane::hosts::entryIcon(item);
  if (icon == nullptr) return {};
  const QString source = QString::fromUtf8(icon);
  return source.startsWith(QLatin1Char('/')) ? QIcon(source) : QIcon::fromTheme(source);
}

// The action for item, owned by owner, with its submenu's actions below it.
QAction* newAction(const std::shared_ptr<Host>& host, const std::shared_ptr<MenuItem>& item,
                   QObject* owner) {
  auto* action = new QAction(owner);
  action->setObjectName(QString::fromUtf8(orvane::hosts::EntryName(*item).c_str()));
  if (item->isSeparatorItem()) {
    action->setSeparator(true);
    return action;
  }
  // Qt reads a single '&' as the mark of a shortcut letter.
  action->setText(QString::fromStdString(item->title()).replace(QLatin1Char('&'), "&&"));
  action->setIcon(iconOf(*item));
  if (const std::shared_ptr<Menu>& submenu = item->submenu()) {
    // A menu is a widget and cannot belong to the action: it goes when the action does.
    auto* menu = new QMenu();
    QObject::connect(action, &QObject::destroyed, [menu = QPointer<QMenu>(menu)] { delete menu; });
    for (const std::shared_ptr<MenuItem>& child : submenu->items()) {
      if (child) menu->addAction(newAction(host, child, menu));
    }
    action->setMenu(menu);
  } else if (item->action()) {
    QObject::connect(action, &QAction::triggered, action, [host, item] {
      try {
        host->pick(*item);
      } catch (const std::exception& error) {
        g_warning("the menu item \"%s\" failed: %s", item->title().c_str(), error.what());
      }
    });
  } else {
    action->setEnabled(false);
  }
  return action;
}

}  // namespace

class OrvaneFileItemAction : public KAbstractFileItemActionPlugin {
  Q_OBJECT

 public:
  OrvaneFileItemAction(QObject* parent, const QVariantList&)
      : KAbstractFileItemActionPlugin(parent) {}

  QList<QAction*> actions(const KFileItemListProperties& fileItemInfos, QWidget*) override {
    const std::shared_ptr<Host> started = host(reinterpret_cast<const void*>(&host));
    const KFileItemList items = fileItemInfos.items();
    if (!started || items.isEmpty()) return {};
    QList<QAction*> actions;
    try {
      std::shared_ptr<Menu> menu;
      if (items.size() == 1 && items.first().isDir()) {
        menu = started->backgroundMenu(itemURL(items.first()));
      } else {
        std::vector<URL> selection;
        selection.reserve(static_cast<std::size_t>(items.size()));
        for (const KFileItem& item : items) {
          if (auto url = itemURL(item)) selection.push_back(std::move(*url));
        }
        menu = started->itemsMenu(folderHolding(items.first()), std::move(selection));
      }
      if (!menu) return {};
      for (const std::shared_ptr<MenuItem>& item : menu->items()) {
        if (item) actions.append(newAction(started, item, this));
      }
    } catch (const std::exception& error) {
      g_warning("the menu for the selection could not be built: %s", error.what());
      qDeleteAll(actions);
      return {};
    }
    return actions;
  }
};

K_PLUGIN_CLASS_WITH_JSON(OrvaneFileItemAction, "orvane-dolphin.json")

#include "dolphin_plugin.moc"
