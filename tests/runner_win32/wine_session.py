#!/usr/bin/python3
"""One Wine session for a test run of the Windows runner: an Xvfb display and a fresh Wine
prefix in a temporary folder, made once (the first start of a prefix is slow) and shared by the
test cases through a session file.

    wine_session.py start SESSION_FILE     make them; the file says where they are
    wine_session.py stop SESSION_FILE      end the prefix's wineserver and Xvfb, remove the folder

Without Wine or Xvfb the session is not made; the cases then skip, except under CI (CI=true),
where that fails."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
START_TIMEOUT = 300  # seconds; creating a prefix takes 20-60 s on a busy machine


def find_tool(*names):
    for name in names:
        path = shutil.which(name) or shutil.which(name, path="/usr/lib/wine")
        if path:
            return path
    return None


def wine_tools():
    return find_tool("wine64", "wine"), find_tool("wineserver64", "wineserver")


def missing(what):
    if os.environ.get("CI") == "true":
        print(f"{what} is missing: scripts/install-deps installs it", file=sys.stderr)
        return 1
    print(f"{what} is missing (scripts/install-deps installs it): skipped")
    return SKIP


def session_environment(session):
    """Every Wine process of a session needs the same display: a wineserver started without
    one gives all later windows of the prefix no driver."""
    env = dict(os.environ)
    env.update(WINEPREFIX=session["prefix"], DISPLAY=session["display"], LANG="C.UTF-8",
               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("WAYLAND_DISPLAY", None)
    return env


def start_xvfb(folder):
    read_end, write_end = os.pipe()
    # The folder in its command line tells stop that the process is still ours.
    process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1440x24",
                                "-nolisten", "tcp", "-auth", os.path.join(folder, "xauth")],
                               pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    os.close(write_end)
    deadline = time.monotonic() + 30
    number = b""
    os.set_blocking(read_end, False)
    while time.monotonic() < deadline and not number.endswith(b"\n"):
        try:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        except BlockingIOError:
            time.sleep(0.05)
    os.close(read_end)
    if not number.strip().isdigit():
        process.kill()
        process.wait()
        raise RuntimeError("Xvfb did not start")
    return process.pid, ":" + number.decode().strip()


def start(session_file):
    stop(session_file)  # what an interrupted run left behind
    wine, wineserver = wine_tools()
    if not wine or not wineserver:
        return missing("Wine (wine64)")
    if not shutil.which("Xvfb"):
        return missing("Xvfb")
    folder = tempfile.mkdtemp(prefix="velto-wine-")
    session = {"folder": folder, "prefix": os.path.join(folder, "prefix"), "wine": wine,
               "wineserver": wineserver, "xvfb_pid": None, "display": None}
    # Written before anything starts, so that stop can clean up after a failure below.
    with open(session_file, "w") as f:
        json.dump(session, f)
    session["xvfb_pid"], session["display"] = start_xvfb(folder)
    with open(session_file, "w") as f:
        json.dump(session, f)
    env = session_environment(session)
    began = time.monotonic()
    # One server for the whole run, kept until stop: started anew by each program, it would hold
    # that program's output pipes open for seconds after it ended.
    os.makedirs(session["prefix"])
    subprocess.run([wineserver, "-p"], env=env, timeout=60, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([wine, "wineboot", "-i"], env=env, timeout=START_TIMEOUT, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Unmanaged windows: Wine places them itself (no window manager runs) and exits without
    # the 2-second stall of a managed window.
    subprocess.run([wine, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                   env=env, timeout=120, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print(f"Wine prefix ready in {time.monotonic() - began:.1f} s")
    return 0


def stop(session_file):
    try:
        with open(session_file) as f:
            session = json.load(f)
    except FileNotFoundError:
        return 0
    if session.get("display"):
        subprocess.run([session["wineserver"], "-k"], env=session_environment(session), timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pid = session.get("xvfb_pid")
    if pid:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                ours = session["folder"].encode() in f.read()
            if ours:
                os.kill(pid, signal.SIGTERM)
        except (FileNotFoundError, ProcessLookupError):
            pass
    shutil.rmtree(session["folder"], ignore_errors=True)
    os.remove(session_file)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    sys.exit(start(sys.argv[2]) if sys.argv[1] == "start" else stop(sys.argv[2]))
