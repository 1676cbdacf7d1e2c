// Desktop notifications: tells the person at the desktop what went wrong when no
// terminal shows a message (an action picked in a file manager), through the
// org.freedesktop.Notifications service on the session bus.
#pragma once

#include <string_view>

namespace orvane::linux_platform {

// Shows a notification with the summary and the body, from the application "Orvane",
// over a connection of its own to the session bus. Takes at most timeoutMilliseconds
// in all, connecting included, and runs no other main-loop work meanwhile, so any
// thread may call it. False when there is no session bus or no service answered in
// time; nothing else is reported. Bytes that are not UTF-8 are shown as U+FFFD, and
// the body is escaped for a service that reads markup in it. Neither text may carry a
// secret: notifications are shown on screen and often kept in a history.
bool notifyDesktop(std::string_view summary, std::string_view body, int timeoutMilliseconds = 2000);

}  // namespace orvane::linux_platform
