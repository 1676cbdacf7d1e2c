/*
 * Checks how a change in the set of mount points turns into workspace notifications. The first
 * test hands before and after lists straight to the comparing function. The second runs a live
 * workspace whose list comes from the test, so no real mount is needed: the test edits the list,
 * emits GIO's change signal and looks at what the observers collected.
 */
#include <gio/gunixmounts.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/linux_workspace.h"

namespace orvane::linux_platform {
namespace {

using Names = std::vector<std::string_view>;

TEST(MountNotificationsTest, FollowTheChangeOfTheMountPoints) {
  struct Row {
    std::vector<std::string> before;
    std::vector<std::string> after;
    Names expected;
  };
  const std::vector<Row> rows = {
      {{}, {}, {}},
      {{"/media/a"}, {"/media/a"}, {}},
      {{"/media/a", "/media/b"}, {"/media/b", "/media/a"}, {}},  // the order is not a change
      {{"/media/a"}, {"/media/a", "/media/b"}, {workspaceDidMountNotification}},
      {{}, {"/media/a"}, {workspaceDidMountNotification}},
      {{"/media/a", "/media/b"}, {"/media/a"}, {workspaceDidUnmountNotification}},
      {{"/media/a"},
       {"/media/b"},
       {workspaceDidMountNotification, workspaceDidUnmountNotification}},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(mountNotifications(rows[i].before, rows[i].after), rows[i].expected) << "row " << i;
  }
}

TEST(WorkspaceMountMonitorTest, PostsTheNotificationsOfTheMountMonitor) {
  std::vector<std::string> mounted = {"/media/me/usb"};
  WorkspaceOptions options;
  // Captured by reference, so each edit of the list below is what the workspace reads at the next
  // signal.
  options.mountPaths = [&] { return mounted; };
  ProblemLog problems;
  std::vector<std::string> posted;
  // GIO shares one monitor per main context, so a signal emitted on this object reaches the
  // workspace's handler too.
  GUnixMountMonitor* monitor = g_unix_mount_monitor_get();
  {
    LinuxWorkspace workspace(problems, options);
    for (std::string_view name : {workspaceDidMountNotification, workspaceDidUnmountNotification}) {
      workspace.notificationCenter().addObserver(
          std::string(name), [&](const Notification& note) { posted.push_back(note.name); });
    }

    mounted.push_back("/media/me/card");
    g_signal_emit_by_name(monitor, "mounts-changed");
    EXPECT_EQ(posted, std::vector<std::string>{std::string(workspaceDidMountNotification)});

    // Compared with the previous list only the usb path is gone, so one unmount is due and no
    // second mount.
    mounted = {"/media/me/card"};
    g_signal_emit_by_name(monitor, "mounts-changed");
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted.back(), workspaceDidUnmountNotification);

    // A change of the mount table that leaves the mount points alone posts nothing.
    g_signal_emit_by_name(monitor, "mounts-changed");
    EXPECT_EQ(posted.size(), 2u);
  }
  // A destroyed workspace no longer listens.
  mounted.clear();
  // The emptied list would count as an unmount if a handler were still connected.
  g_signal_emit_by_name(monitor, "mounts-changed");
  EXPECT_EQ(posted.size(), 2u);
  g_object_unref(monitor);
}

}  // namespace
}  // namespace orvane::linux_platform
