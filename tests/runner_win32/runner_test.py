#!/usr/bin/python3
"""velto_vpn.exe under Wine, hosting the test engine (windows/test_engine.cpp) as its app library.

    runner_test.py SESSION_FILE WINDOWS_BUILD CASE

The engine records what the runner gave it and what it saw of the runner's window; each case
sets the prefix's registry, runs the program once and checks the record, the exit status and
standard error. utf8_conversion runs the argument-conversion test program instead, kill_on_close
the kill-on-close job's."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from wine_session import SKIP, missing, session_environment

RUN_TIMEOUT = 60  # seconds for one program run; a run takes about a second

# The order of what the engine sees in a run that ends with the window closed.
CLOSED_RUN = ["engine-create", "view-create", "next-frame-requested", "redraw", "frame-ready", "frame-shown",
              "message", "close-answered", "engine-destroy"]

# Recorded in every run; the event order shows them (with their details) only where a case asks.
DETAILS = ("argument", "dwm-attribute", "theme-changed", "dpi-changed", "plugin-registered")


def inserted(events, after, more):
    at = events.index(after) + 1
    return events[:at] + more + events[at:]


# The app's plug-ins by registrar name (app/window/embedding.h), in the order they are registered.
PLUGINS = ["SecureStoragePlugin", "UrlLauncherPlugin"]

UNICODE_ARGUMENTS = ["Привет, мир", "🚀 ракета", "", "--flag=значение", "a b\tc", "日本語"]

# The window's outer rectangle for the origin (10, 10) and size 430 × 800 at each DPI.
WINDOW_AT_DPI = {96: (10, 10, 440, 810), 144: (15, 15, 660, 1215)}

THEME_KEY = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"

# name: registry (LogPixels, 96 unless given; AppsUseLightTheme, absent unless given),
# environment, arguments, and what to expect ("shown": events listed with their details).
CASES = {
    "first_frame_96dpi": dict(dpi=96),
    "first_frame_144dpi": dict(dpi=144),
    "unicode_arguments": dict(arguments=UNICODE_ARGUMENTS),
    "theme_absent": dict(theme=None, dark=[]),
    "theme_absent_then_dark": dict(theme=None, env={"VELTO_TEST_THEME_TO": "0"}, dark=[1]),
    "theme_dark_then_light": dict(theme=0, env={"VELTO_TEST_THEME_TO": "1"}, dark=[1, 0]),
    "theme_light_then_dark": dict(theme=1, env={"VELTO_TEST_THEME_TO": "0"}, dark=[0, 1]),
    "dpi_change_moves_window": dict(env={"VELTO_TEST_DPI_RECT": "100,50,745,1250"}, moved=(100, 50, 745, 1250)),
    # Registered with the engine once its view is made, before the message loop runs.
    "plugins_registered": dict(shown=("plugin-registered",), events=inserted(
        CLOSED_RUN, "view-create", [f"plugin-registered {name} engine=ours" for name in PLUGINS])),
    "font_change_reloads_fonts": dict(env={"VELTO_TEST_FONT_CHANGE": "1"}, shown=("fonts-reloaded",),
                                      events=inserted(CLOSED_RUN, "frame-shown",
                                                      ["font-change", "fonts-reloaded engine=ours"])),
    "view_fails": dict(env={"VELTO_TEST_FAIL_VIEW": "1"}, status=1,
                       events=["engine-create", "view-create", "engine-destroy"]),
    "app_library_missing": dict(library=False, status=1, events=[]),
    # The app keeps running in the tray at the first close (it hides the window itself); its
    # Quit closes the window again, and that close is asked of the app anew.
    "close_kept_in_tray": dict(env={"VELTO_TEST_KEEP_IN_TRAY": "1"}, shown=("kept-in-tray",), hidden=True,
                               events=inserted(CLOSED_RUN, "message", ["kept-in-tray host-visible=0", "message"])),
}


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def write_registry(session, env, folder, dpi, theme):
    lines = ["Windows Registry Editor Version 5.00", "",
             r"[HKEY_CURRENT_USER\Control Panel\Desktop]", f'"LogPixels"=dword:{dpi:08x}', "", f"[{THEME_KEY}]",
             '"AppsUseLightTheme"=-' if theme is None else f'"AppsUseLightTheme"=dword:{theme:08x}', ""]
    reg = os.path.join(folder, "settings.reg")
    with open(reg, "w", encoding="utf-16") as f:
        f.write("\r\n".join(lines))
    subprocess.run([session["wine"], "regedit", "/S", windows_path(reg)], env=env, timeout=RUN_TIMEOUT,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run(session, env, program, arguments, cwd):
    try:
        result = subprocess.run([session["wine"], program, *arguments], env=env, cwd=cwd, timeout=RUN_TIMEOUT,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    except subprocess.TimeoutExpired:
        # The program hangs (a message loop without a way out): end it with the prefix's processes.
        subprocess.run([session["wineserver"], "-k"], env=env, timeout=RUN_TIMEOUT)
        fail(f"{os.path.basename(program)} did not end within {RUN_TIMEOUT} s")
    return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")


def read_record(path):
    records = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                name, _, rest = line.rstrip("\n").partition(" ")
                fields = dict(item.split("=", 1) for item in rest.split(" ") if "=" in item)
                records.append((name, rest, fields))
    return records


def rect(fields):
    return tuple(int(v) for v in fields["rect"].split(","))


def check_window(records, case):
    seen = {name: fields for name, _, fields in records if name in ("redraw", "frame-ready", "frame-shown")}
    check(seen["redraw"]["visible"] == "0", "the window is visible before the first frame was asked for")
    check(seen["frame-ready"]["visible"] == "0", "the window is visible before the app's first frame")
    check(seen["frame-shown"]["visible"] == "1", "the window is not visible after the app's first frame")
    shown = seen["frame-shown"]
    check(shown["host"] == "1", "the view was not made a child of the runner's window")
    check(bytes.fromhex(shown["title"]).decode() == "Velto VPN", f"title {bytes.fromhex(shown['title'])!r}")
    expected = WINDOW_AT_DPI[case.get("dpi", 96)]
    check(rect(shown) == expected, f"window at {rect(shown)}, expected {expected}")
    created = next(rest for name, rest, _ in records if name == "view-create")
    check(created == shown["client"], f"view made {created} for a client area of {shown['client']}")
    check(shown["view"] == shown["client"], f"view {shown['view']} does not fill the client area {shown['client']}")
    check(shown["focus"] == "1", "the view does not have the keyboard focus")


def check_closed(records, case):
    answered = next(fields for name, _, fields in records if name == "close-answered")
    alive = "host-exists" if case.get("hidden") else "host-alive"
    check(answered[alive] == "1", "the window went away before the app answered the close")


def run_case(session, build, name):
    case = CASES[name]
    env = session_environment(session)
    folder = tempfile.mkdtemp(prefix=name + "-", dir=session["folder"])
    os.makedirs(os.path.join(folder, "data"))
    shutil.copy(os.path.join(build, "velto_vpn.exe"), folder)
    if case.get("library", True):
        shutil.copy(os.path.join(build, "tests", "app.dll"), os.path.join(folder, "data"))
    shutil.copy(os.path.join(build, "tests", "dwmapi.dll"), folder)
    write_registry(session, env, folder, case.get("dpi", 96), case.get("theme"))

    record = os.path.join(folder, "record.txt")
    env.update(case.get("env", {}))
    env["VELTO_TEST_LOG"] = windows_path(record)
    env["WINEDLLOVERRIDES"] += ";dwmapi=n"  # the recording dwmapi.dll beside the program
    arguments = case.get("arguments", [])
    status, _, stderr = run(session, env, os.path.join(folder, "velto_vpn.exe"), arguments, folder)
    records = read_record(record)
    shown = case.get("shown", ())
    events = [f"{n} {rest}" if n in shown else n for n, rest, _ in records if n in shown or n not in DETAILS]

    check(status == case.get("status", 0), f"exit status {status}; standard error:\n{stderr}")
    check(events == case.get("events", CLOSED_RUN), f"events {events}")
    created = [fields for n, _, fields in records if n == "engine-create"]
    check(all(f["apartment"] == "single" for f in created), "the engine does not run in a single-threaded apartment")
    if status != 0:
        check("Failed to create view controller." in stderr, f"standard error:\n{stderr}")
        return
    check_window(records, case)
    check_closed(records, case)

    got = [bytes.fromhex(rest).decode() for n, rest, _ in records if n == "argument"]
    check(got == arguments, f"arguments {got!r}, expected {arguments!r}")
    if "dark" in case:
        dark = [int(rest.split(" ")[1]) for n, rest, _ in records if n == "dwm-attribute" and rest.startswith("20 ")]
        check(dark == case["dark"], f"dark-mode attribute set to {dark}, expected {case['dark']}")
    if "moved" in case:
        moved = next(fields for n, _, fields in records if n == "dpi-changed")
        check(rect(moved) == case["moved"], f"window at {rect(moved)} after a DPI change, expected {case['moved']}")
        check(moved["view"] == moved["client"], f"view {moved['view']} after a DPI change, client {moved['client']}")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    session_file, build, name = sys.argv[1:]
    if not os.path.exists(session_file):
        return missing("The Wine session (Wine or Xvfb)")
    with open(session_file) as f:
        session = json.load(f)
    programs = {"utf8_conversion": "utf8_arguments_test.exe", "kill_on_close": "kill_on_close_test.exe"}
    if name in programs:
        status, stdout, stderr = run(session, session_environment(session),
                                     os.path.join(build, "tests", programs[name]), [], build)
        print(stdout, stderr)
        return status
    run_case(session, build, name)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
