// One writer at a time: every change that the app makes to its stored settings (the
// shared configuration, the first configuration of a new user, the app's own domain)
// runs its whole load, change and save under one exclusive lock, so that changes made
// at the same time are applied one after another and none overwrites another.
//
// The lock is an flock on "com.orvane.app.finder-menu.lock" in the preference folder,
// a file of the app's own: the preference service locks ".lock" there for each write,
// and a second flock on that file from this process would wait on itself. The
// extension only reads and never takes the lock; readers need none, since every save
// replaces the file atomically.
//
// Taking the lock again while this process holds it (a change that calls the
// first-run set-up) nests and does not wait. Threads of one process take turns.
#pragma once

#include <filesystem>
#include <functional>

#include "app/app_context.h"

namespace orvane::app {

// The lock file.
std::filesystem::path configurationLockFile();

// Runs change while holding the lock and gives true, or reports on context why the
// lock could not be taken (the folder cannot be made, the lock file is not a regular
// file of the user's, another writer held it too long) and gives false without running
// change.
bool withConfigurationLock(AppContext& context, const std::function<void()>& change);

}  // namespace orvane::app
