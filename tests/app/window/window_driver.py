#!/usr/bin/python3
"""Drives the app's real windows through the accessibility bus, as a person would.

Started by window_end_to_end_test.cc in its sandbox (HOME, XDG folders, desktop
entries of two applications). It starts a virtual display (Xvfb), a private session
bus with the accessibility bus on it, and a fake file manager that owns
org.freedesktop.FileManager1 there and writes each ShowFolders call to a file. Then:

  settings      switches the menu off, adds the two applications from the searchable
                list, moves the second one up, and chooses Chinese;
  go-to-folder  hands `orvane open` a Go to Folder… request; in its window, types a path
                that is not a folder, sees the window say so, then types the folder
                and presses Enter;
  cancel        the same request, and Escape in its window.

Every wait polls with a generous bound; nothing sleeps a fixed time. Exits 0 when
every step was seen to happen, 1 with the reason on standard error otherwise.
"""

import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

BOUND = 30.0  # seconds any one step may take on a slow, loaded machine


class Failure(Exception):
    pass


def wait_for(what, probe, bound=BOUND):
    """Polls probe until it gives something true, and gives that."""
    deadline = time.monotonic() + bound
    delay = 0.02
    while True:
        try:
            found = probe()
        except Exception:  # the accessibility tree changes under the probe
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(delay)
        delay = min(delay * 2, 0.25)


class Session:
    """The display, the session bus, the accessibility bus and the fake file manager."""

    def __init__(self, args):
        self.args = args
        self.folder = tempfile.mkdtemp(prefix="orvane-session-")
        self.processes = []

    def start(self, argv, environment=None, pass_fds=()):
        """Starts a program of the session, its output kept in a log of its own."""
        log = open(os.path.join(self.folder, "%d.log" % len(self.processes)), "w")
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   env=environment, pass_fds=pass_fds)
        log.close()
        self.processes.append(process)
        return process

    def line_from(self, what, argv, environment):
        """Starts a program that writes one line (its display, its bus address) on the
        descriptor that {fd} in argv names, and gives that line."""
        read_end, write_end = os.pipe()
        self.start([argument.replace("{fd}", str(write_end)) for argument in argv],
                   environment, pass_fds=[write_end])
        os.close(write_end)
        with os.fdopen(read_end) as lines:
            if not select.select([lines], [], [], BOUND)[0]:
                raise Failure(what + " did not start")
            line = lines.readline().strip()
        if not line:
            raise Failure(what + " did not start")
        return line

    def logs(self):
        text = ""
        for i, process in enumerate(self.processes):
            with open(os.path.join(self.folder, "%d.log" % i)) as log:
                text += "--- %s\n%s" % (" ".join(process.args), log.read())
        return text

    def __enter__(self):
        try:
            self.begin()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def begin(self):
        # The session's own services read the system's settings schemas; the windows
        # see only the test's sandbox.
        system = dict(os.environ, XDG_DATA_DIRS="/usr/local/share:/usr/share",
                      PATH=os.pathsep.join([os.environ.get("PATH", ""), "/usr/bin", "/bin"]))
        system.pop("GSETTINGS_SCHEMA_DIR", None)

        number = self.line_from("Xvfb", [self.args.xvfb, "-displayfd", "{fd}", "-screen", "0",
                                          "1024x900x24", "-nolisten", "tcp"], None)
        os.environ["DISPLAY"] = ":" + number
        os.environ.pop("WAYLAND_DISPLAY", None)
        system["DISPLAY"] = os.environ["DISPLAY"]

        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w") as out:
            out.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration"
                      " 1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                      "busconfig.dtd\">\n<busconfig><type>session</type>"
                      "<listen>unix:dir=" + self.folder + "</listen><auth>EXTERNAL</auth>"
                      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop="
                      "\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                      "</busconfig>\n")
        address = self.line_from("the session bus", [self.args.dbus_daemon, "--config-file=" +
                                                     config, "--nofork", "--print-address={fd}"],
                                 system)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        system["DBUS_SESSION_BUS_ADDRESS"] = address

        self.start([self.args.bus_launcher, "--launch-immediately"], system)
        self.start([sys.executable, os.path.abspath(__file__), "--fake-file-manager",
                    self.args.file_manager_records], system)
        wait_for("the accessibility bus and the file manager on the session bus",
                 lambda: self.owned("org.a11y.Bus") and self.owned("org.freedesktop.FileManager1"))

    def owned(self, name):
        from gi.repository import Gio, GLib
        bus = Gio.DBusConnection.new_for_address_sync(
            os.environ["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameHasOwner", GLib.Variant("(s)", (name,)),
                              None, Gio.DBusCallFlags.NONE, -1, None)
        bus.close_sync(None)
        return reply.unpack()[0]

    def __exit__(self, *exception):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=BOUND)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if exception and exception[0] is not None:
            sys.stderr.write(self.logs())
        shutil.rmtree(self.folder, ignore_errors=True)


# --- the accessibility tree -------------------------------------------------------

def pyatspi():
    import pyatspi as module  # after the session bus is set: it finds the bus through it
    return module


def application(name):
    desktop = pyatspi().Registry.getDesktop(0)
    for i in range(desktop.childCount):
        child = desktop.getChildAtIndex(i)
        if child is not None and child.name == name:
            return child
    return None


def descendants(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def showing(node):
    return node.getState().contains(pyatspi().STATE_VISIBLE)


def find(root, role, name=None, description=None, shown=True):
    for node in descendants(root):
        if node.getRoleName() != role:
            continue
        if name is not None and node.name != name:
            continue
        if description is not None and node.description != description:
            continue
        if shown and not showing(node):
            continue
        return node
    return None


def find_all(root, role):
    return [node for node in descendants(root) if node.getRoleName() == role and showing(node)]


def find_focused(root, role):
    node = find(root, role)
    return node if node is not None and node.getState().contains(
        pyatspi().STATE_FOCUSED) else None


def act(node, action):
    actions = node.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) == action:
            if not actions.doAction(i):
                raise Failure("%s refused %s" % (node.name, action))
            return
    raise Failure("%s %r offers no %s" % (node.getRoleName(), node.name, action))


def checked(node):
    return node.getState().contains(pyatspi().STATE_CHECKED)


def type_into(entry, text):
    entry.queryEditableText().setTextContents(text)


def text_of(node):
    content = node.queryText()
    return content.getText(0, content.characterCount)


RETURN = 0xff0d
ESCAPE = 0xff1b


def press(key):
    """Presses and releases the key of an X keysym, as the keyboard would."""
    registry = pyatspi().Registry
    registry.generateKeyboardEvent(key, None, pyatspi().KEY_SYM)


# --- the steps --------------------------------------------------------------------

def favourites(window):
    listing = find(window, "list", "Favorite Apps") or find(window, "list", "常用应用")
    if listing is None:
        return None
    return [node.name for node in find_all(listing, "list item")]


def add_favourite(app, window, name):
    act(find(window, "push button", "Add Application…"), "click")
    chooser = wait_for("the list of applications", lambda: find(app, "frame", "Add Application"))
    search = wait_for("the search field", lambda: find(chooser, "entry"))
    type_into(search, name)
    # The list is filtered as one types.
    wait_for("the search to leave only " + name,
             lambda: [row.name for row in find_all(chooser, "list item")] == [name])
    find(chooser, "list").querySelection().selectChild(0)
    add = find(chooser, "push button", "Add")
    wait_for("Add to be offered", lambda: add.getState().contains(pyatspi().STATE_SENSITIVE))
    act(add, "click")
    wait_for(name + " among the favourites", lambda: name in (favourites(window) or []))


def settings(args):
    window_program = subprocess.Popen([args.settings])
    try:
        app = wait_for("the settings window", lambda: application("orvane-settings"))
        window = wait_for("its frame", lambda: find(app, "frame", "Orvane"))

        switch = wait_for("the menu switch",
                          lambda: find(window, "check box", "Show the Orvane Menu"))
        if not checked(switch):
            raise Failure("the menu of a new configuration is not on")
        act(switch, "toggle")
        wait_for("the menu switched off", lambda: not checked(switch))

        add_favourite(app, window, args.first)
        add_favourite(app, window, args.second)
        if favourites(window) != [args.first, args.second]:
            raise Failure("favourites shown: %r" % favourites(window))

        second = find(window, "list item", args.second)
        act(find(second, "push button", "Move Up"), "click")
        wait_for("the move", lambda: favourites(window) == [args.second, args.first])

        act(find(window, "push button", "中文"), "click")
        # The window's own texts follow the stored language.
        wait_for("Chinese texts", lambda: find(window, "check box", "显示 Orvane 菜单"))
        if favourites(window) != [args.second, args.first] or checked(
                find(window, "check box", "显示 Orvane 菜单")):
            raise Failure("the Chinese window shows another state")
    finally:
        window_program.terminate()
        window_program.wait(timeout=BOUND)


def go_to_folder(args, keys, answer):
    """Hands the app a Go to Folder… request, as the menu does, and works its window."""
    with open(args.request_file) as request:
        app_program = subprocess.Popen([args.orvane, "open", "-"], stdin=request,
                                       stdout=subprocess.PIPE, text=True)
    try:
        app = wait_for("the Go to Folder… window", lambda: application("orvane-settings"))
        window = wait_for("its frame", lambda: find(app, "frame"))
        entry = wait_for("the path entry, focused",
                         lambda: find_focused(window, "text"))
        keys(window, entry)
        output, _ = app_program.communicate(timeout=BOUND)
        if app_program.returncode != 0:
            raise Failure("the request ended with %d" % app_program.returncode)
        if output != answer:
            raise Failure("the app said %r, not %r" % (output, answer))
    finally:
        if app_program.poll() is None:
            app_program.kill()
            app_program.wait()


def open_folder(args):
    def keys(window, entry):
        type_into(entry, args.not_a_folder)
        press(RETURN)
        # The window speaks the stored language, Chinese by now.
        wait_for("the window to say it is not a folder",
                 lambda: find(window, "label", "“%s”不是文件夹。" % args.not_a_folder))
        type_into(entry, args.folder)
        press(RETURN)
    go_to_folder(args, keys, "Opened %s.\n" % os.path.expanduser(args.folder))


def cancel(args):
    def keys(window, entry):
        type_into(entry, args.folder)
        press(ESCAPE)
    go_to_folder(args, keys, "No folder was chosen.\n")


def fake_file_manager(records):
    """Owns org.freedesktop.FileManager1 and appends each ShowFolders call to records."""
    from gi.repository import Gio, GLib
    interface = Gio.DBusNodeInfo.new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowFolders'><arg type='as' direction='in'/>"
        "<arg type='s' direction='in'/></method></interface></node>").interfaces[0]

    def called(connection, sender, path, name, method, parameters, invocation):
        uris, _ = parameters.unpack()
        with open(records, "a") as out:
            out.write("%s %s\n" % (method, " ".join(uris)))
        invocation.return_value(None)

    def acquired(connection, name):
        connection.register_object("/org/freedesktop/FileManager1", interface, called)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1",
                     Gio.BusNameOwnerFlags.NONE, acquired, None, lambda *_: loop.quit())
    loop = GLib.MainLoop()
    loop.run()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fake-file-manager")
    parser.add_argument("--settings")
    parser.add_argument("--orvane")
    parser.add_argument("--request-file")
    parser.add_argument("--xvfb")
    parser.add_argument("--dbus-daemon")
    parser.add_argument("--bus-launcher")
    parser.add_argument("--file-manager-records")
    parser.add_argument("--first")
    parser.add_argument("--second")
    parser.add_argument("--folder")
    parser.add_argument("--not-a-folder")
    parser.add_argument("steps", nargs="*")
    args = parser.parse_args()
    if args.fake_file_manager:
        fake_file_manager(args.fake_file_manager)
        return 0
    steps = {"settings": settings, "go-to-folder": open_folder, "cancel": cancel}
    session = Session(args)
    try:
        with session:
            for step in args.steps:
                steps[step](args)
    except Failure as failure:
        print("window_driver: " + str(failure), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
