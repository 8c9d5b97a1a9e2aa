#!/usr/bin/python3
"""The Linux package's static checks, with Debian's own tools.

    package_test.py CASE BUILD_DIR SOURCE_DIR DEB_NAME

CASE is build (the `package` target writes DEB_NAME), lintian, desktop, metainfo, contents or
clean_install (see case_clean_install). A missing tool skips (status 77), except under CI=true,
where it fails."""
import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77

# Lintian's warnings that stay, and why. Anything else it says at warning level or above fails.
KEPT_WARNINGS = set()

LIB_DIR = "/usr/lib/velto-vpn"
EXPECTED_PATHS = [
    "/usr/bin/velto-vpn",
    "/usr/bin/velto",
    f"{LIB_DIR}/burrowd",
    f"{LIB_DIR}/velto-netd",
    "/usr/lib/systemd/system/velto-netd.service",
    "/usr/share/man/man8/velto-netd.8.gz",
    "/usr/share/doc/velto-vpn/netd-PROTOCOL.md",
    f"{LIB_DIR}/libapp.so",
    f"{LIB_DIR}/libvelto_core.so",
    "/usr/share/applications/velto-vpn.desktop",
    "/usr/share/metainfo/net.veltovpn.velto_vpn.metainfo.xml",
    "/usr/share/icons/hicolor/scalable/apps/velto-vpn.svg",
    "/usr/share/man/man1/velto.1.gz",
    "/usr/share/man/man1/velto-vpn.1.gz",
    "/usr/share/doc/velto-vpn/copyright",
    "/usr/share/doc/velto-vpn/changelog.gz",
    "/usr/share/doc/velto-vpn/README.Debian",
] + [f"/usr/share/icons/hicolor/{px}x{px}/apps/velto-vpn.png" for px in (16, 22, 24, 32, 48, 64, 128, 256, 512)]
# Never in the package: the core library is the user's to add; build leftovers.
FORBIDDEN = re.compile(r"libXray|xray|standin|/data/|\.a$|velto_vpn$|devserver")


def unavailable(reason):
    print(reason)
    sys.exit(1 if os.environ.get("CI") == "true" else SKIP)


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        unavailable(f"missing: {' '.join(missing)} (scripts/install-deps installs them)")


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)


def fail(message):
    print(message)
    sys.exit(1)


def deb_path(build_dir, deb_name):
    path = os.path.join(build_dir, deb_name)
    if not os.path.isfile(path):
        fail(f"{path} is missing: the package was not built")
    return path


def case_build(build_dir, source_dir, deb_name):
    need("dpkg-deb", "dpkg-shlibdeps")
    path = os.path.join(build_dir, deb_name)
    if os.path.exists(path):
        os.remove(path)
    result = run(["cmake", "--build", build_dir, "--target", "package"])
    print(result.stdout[-4000:])
    if result.returncode != 0:
        fail("the package target failed")
    info = run(["dpkg-deb", "--field", deb_path(build_dir, deb_name), "Package", "Version", "Architecture", "Depends"])
    print(info.stdout)
    fields = dict(line.split(": ", 1) for line in info.stdout.splitlines() if ": " in line)
    version = re.search(r"velto-vpn_([^_]+)_amd64\.deb$", deb_name).group(1)
    if (fields.get("Package"), fields.get("Version"), fields.get("Architecture")) != ("velto-vpn", version, "amd64"):
        fail(f"unexpected control fields {fields}")
    # Found by dpkg-shlibdeps from the binaries, not written by hand.
    for library in ("libc6", "libqt6core6", "libqt6quick6", "libssl3", "libsodium23"):
        if not re.search(rf"(^|, ){library}( |,|$)", fields.get("Depends", "")):
            fail(f"Depends lacks {library}: {fields.get('Depends')}")


def case_lintian(build_dir, source_dir, deb_name):
    need("lintian")
    result = run(["lintian", "--tag-display-limit", "0", "--display-level", ">=warning", deb_path(build_dir, deb_name)])
    print(result.stdout)
    tags = re.findall(r"^([EW]): velto-vpn[^:]*: (\S+)", result.stdout, re.M)
    errors = [tag for level, tag in tags if level == "E"]
    unexpected = [tag for level, tag in tags if level == "W" and tag not in KEPT_WARNINGS]
    if errors or unexpected:
        fail(f"lintian errors {errors}, warnings not kept {unexpected}")
    if result.returncode not in (0, 1) or (result.returncode == 1 and not tags):
        fail(f"lintian ended with status {result.returncode}")


def extracted(build_dir, deb_name, folder):
    subprocess.run(["dpkg-deb", "-x", deb_path(build_dir, deb_name), folder], check=True)
    return folder


def case_desktop(build_dir, source_dir, deb_name):
    need("desktop-file-validate", "dpkg-deb")
    with tempfile.TemporaryDirectory() as root:
        entry = os.path.join(extracted(build_dir, deb_name, root), "usr/share/applications/velto-vpn.desktop")
        result = run(["desktop-file-validate", entry])
        print(result.stdout)
        if result.returncode != 0 or result.stdout.strip():
            fail("desktop-file-validate found faults")
        text = open(entry, encoding="utf-8").read()
        for line in ("Exec=velto-vpn", "Icon=velto-vpn", "Categories=Network;"):
            if not re.search(rf"^{re.escape(line)}$", text, re.M):
                fail(f"the desktop entry lacks {line}")
        if not re.search(r"^Name\[ru\]=", text, re.M):
            fail("the desktop entry has no Russian name")


def case_metainfo(build_dir, source_dir, deb_name):
    need("appstreamcli", "dpkg-deb")
    with tempfile.TemporaryDirectory() as root:
        metainfo = os.path.join(extracted(build_dir, deb_name, root),
                                "usr/share/metainfo/net.veltovpn.velto_vpn.metainfo.xml")
        result = run(["appstreamcli", "validate", "--no-net", metainfo])
        print(result.stdout)
        if result.returncode != 0:
            fail("appstreamcli found faults")
        if 'xml:lang="ru"' not in open(metainfo, encoding="utf-8").read():
            fail("the metainfo has no Russian text")


def elf_files(root):
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        yield path


def case_contents(build_dir, source_dir, deb_name):
    need("dpkg-deb", "readelf", "grep")
    deb = deb_path(build_dir, deb_name)
    listing = run(["dpkg-deb", "-c", deb]).stdout
    paths = {re.sub(r"^\.", "", line.split()[-1]).rstrip("/") for line in listing.splitlines()}
    faults = [f"missing {p}" for p in EXPECTED_PATHS if p not in paths]
    faults += [f"unexpected {p}" for p in sorted(paths) if FORBIDDEN.search(p)]
    faults += [f"outside /usr: {p}" for p in sorted(paths) if p and not p.startswith("/usr")]

    # The build and source folders and scripts/install-deps' caches (fonts, flags, lwIP).
    places = [os.path.realpath(build_dir), os.path.realpath(source_dir), "/var/cache/velto", "/.cache/velto"]
    with tempfile.TemporaryDirectory() as root:
        extracted(build_dir, deb_name, root)
        # No file names them (a path compiled in, a stray RPATH, a generated text).
        for place in places:
            grep = run(["grep", "-rlF", place, root])
            faults += [f"{os.path.relpath(p, root)} names {place}" for p in grep.stdout.split()]
        for path in elf_files(root):
            name = os.path.relpath(path, root)
            dynamic = run(["readelf", "-d", path]).stdout
            search = []
            for kind, value in re.findall(r"\((RPATH|RUNPATH)\)\s+Library (?:rpath|runpath): \[([^\]]*)\]", dynamic):
                for entry in value.split(":"):
                    search.append(entry)
                    if entry != LIB_DIR:
                        faults.append(f"{name} has {kind} {entry}")
            # A library of ours is found only through the library folder.
            for needed in re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]*)\]", dynamic):
                if os.path.exists(os.path.join(root, LIB_DIR.lstrip("/"), needed)) and LIB_DIR not in search:
                    faults.append(f"{name} needs {needed} but does not search {LIB_DIR}")
    print(listing)
    if faults:
        fail("\n".join(faults))


# The clean install's Debian root: made once by debootstrap, kept as a tarball in the install cache.
ROOT_TARBALL = "debian-bookworm-minbase.tar.gz"
# dpkg still names some files by their pre-merge paths (/lib/...); the root holds them under /usr.
MERGED = re.compile(r"^/(bin|sbin|lib|lib32|lib64|libx32)(/|$)")


def cache_dir():
    # As scripts/install-deps chooses it.
    if os.environ.get("VELTO_CACHE_DIR"):
        return os.environ["VELTO_CACHE_DIR"]
    if os.getuid() == 0:
        return "/var/cache/velto"
    return os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "velto")


def debian_mirror():
    """The first bookworm mirror of this machine's own apt sources."""
    places = ["/etc/apt/sources.list"] + sorted(
        os.path.join("/etc/apt/sources.list.d", n) for n in os.listdir("/etc/apt/sources.list.d"))
    for place in places:
        if not os.path.isfile(place):
            continue
        text = open(place, encoding="utf-8").read()
        if place.endswith(".sources"):
            for stanza in re.split(r"\n\s*\n", text):
                fields = dict(re.findall(r"^([\w-]+):\s*(.*)$", stanza, re.M))
                if ("deb" in fields.get("Types", "").split() and "bookworm" in fields.get("Suites", "").split()
                        and fields.get("Enabled", "yes") != "no" and fields.get("URIs")):
                    return fields["URIs"].split()[0]
        else:
            for m in re.finditer(r"^\s*deb\s+(?:\[[^\]]*\]\s+)?(\S+)\s+bookworm\s", text, re.M):
                return m.group(1)
    unavailable("no bookworm mirror in /etc/apt/sources.list(.d)")


def debian_root(cache):
    tarball = os.path.join(cache, ROOT_TARBALL)
    if os.path.isfile(tarball):
        return tarball
    mirror = debian_mirror()
    partial = tarball + ".partial"
    with tempfile.TemporaryDirectory(dir=cache) as work:
        root = os.path.join(work, "root")
        result = run(["debootstrap", "--variant=minbase", "bookworm", root, mirror])
        if result.returncode != 0:
            print(result.stdout[-4000:])
            fail(f"debootstrap from {mirror} failed")
        # Made whole beside its final name, so a cut-short run is never taken for done.
        subprocess.run(["tar", "--numeric-owner", "-czf", partial, "-C", root, "."], check=True)
    os.replace(partial, tarball)
    return tarball


def end_processes_in(root):
    """Ends what the session started in the root and left running (by pid: their root is ours)."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.realpath(f"/proc/{pid}/root") == root:
                os.kill(int(pid), 9)
        except OSError:
            pass


def merged(path):
    return MERGED.sub(r"/usr/\1\2", path)


def dpkg_owned(root):
    info = os.path.join(root, "var/lib/dpkg/info")
    owned = set()
    for name in os.listdir(info):
        if name.endswith(".list"):
            owned.update(merged(line.rstrip("\n")) for line in open(os.path.join(info, name), encoding="utf-8"))
    return owned


def lines(path):
    return [line.rstrip("\n") for line in open(path, encoding="utf-8")]


def start_devserver(build_dir, work):
    devserver = os.path.join(build_dir, "tools/devserver/velto-devserver")
    if not os.access(devserver, os.X_OK):
        fail(f"{devserver} is missing: build the velto-devserver target")
    out = open(os.path.join(work, "devserver.env"), "w+", encoding="utf-8")
    child = subprocess.Popen([devserver, "--state-dir", os.path.join(work, "devserver")], stdout=out,
                             stderr=subprocess.DEVNULL)
    for _ in range(100):
        out.seek(0)
        text = out.read()
        if re.search(r"^ready$", text, re.M):
            return child, dict(re.findall(r"^(VELTO_\w+)=(.*)$", text, re.M))
        if child.poll() is not None:
            break
        time.sleep(0.1)
    child.kill()
    fail("velto-devserver did not start")


def case_clean_install(build_dir, source_dir, deb_name):
    """Installs the package into a minimal Debian 12 with apt, runs velto and the window (against
    the emulator on loopback, under Xvfb), purges it and finds nothing of it left."""
    need("debootstrap", "unshare", "chroot", "tar")
    if os.getuid() != 0:
        unavailable("the clean install needs root (chroot, a private mount namespace)")
    deb = deb_path(build_dir, deb_name)
    version = re.search(r"velto-vpn_([^_]+)_amd64\.deb$", deb_name).group(1)
    cache = cache_dir()
    debs = os.path.join(cache, "debian-bookworm-debs")
    os.makedirs(os.path.join(debs, "partial"), exist_ok=True)
    # One run at a time on this machine: the root's tarball and the downloads are shared.
    lock = open(os.path.join(cache, "debian-bookworm.lock"), "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    tarball = debian_root(cache)

    work = tempfile.mkdtemp(prefix="velto-clean-install-")
    root = os.path.join(work, "root")
    devserver = None
    try:
        os.mkdir(root)
        subprocess.run(["tar", "--numeric-owner", "-xpzf", tarball, "-C", root], check=True)
        shutil.copy("/etc/resolv.conf", os.path.join(root, "etc/resolv.conf"))
        test = os.path.join(root, "tmp/velto-test")
        os.makedirs(test)
        shutil.copy(deb, test)
        for script in ("scripts/with-secret-service", "tests/gui/with-xvfb"):
            shutil.copy(os.path.join(source_dir, script), test)
        devserver, settings = start_devserver(build_dir, work)
        shutil.copy(settings["VELTO_CA_FILE"], os.path.join(test, "ca.pem"))
        env = {k: v for k, v in os.environ.items() if not k.startswith("VELTO_")}
        env.update(settings)
        session = os.path.join(os.path.dirname(os.path.abspath(__file__)), "clean-install-session")
        result = subprocess.run(["unshare", "--mount", "--propagation", "private", "--fork", "--kill-child",
                                 session, root, debs, os.path.basename(deb)],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=1100)
        print(result.stdout[-6000:])
        if result.returncode != 0:
            fail(f"the session in the Debian root failed (status {result.returncode})")
        # The installed window's first screen, kept with the test's output for a look.
        picture = os.path.join(test, "first-screen.png")
        if os.path.exists(picture):
            kept = os.path.join(build_dir, "Testing", "package-clean-install-first-screen.png")
            os.makedirs(os.path.dirname(kept), exist_ok=True)
            shutil.copy(picture, kept)
            print(f"first screen: {kept}")
        faults = check_clean_install(root, test, version)
        if faults:
            fail("\n".join(faults))
    finally:
        if devserver:
            devserver.kill()
            devserver.wait()
        end_processes_in(os.path.realpath(root))
        shutil.rmtree(work, ignore_errors=True)


def check_clean_install(root, test, version):
    faults = []
    said = open(os.path.join(test, "version.txt"), encoding="utf-8").read().strip()
    print(f"velto --version: {said}")
    if said != f"velto {version}":
        faults.append(f"velto --version said {said!r}, not 'velto {version}'")
    window = open(os.path.join(test, "window.txt"), encoding="utf-8").read()
    print(f"velto-vpn: {window.strip()}")
    # Signed out, the first screen after the start is the login screen.
    if not re.search(r"^first-screen login$", window, re.M):
        faults.append("velto-vpn did not reach its login screen:\n" + window
                      + open(os.path.join(test, "window.err"), encoding="utf-8").read()[-4000:])
    # A picture of the window, not of an empty surface: one colour over 430x800 packs into 2-3 KB.
    picture = os.path.join(test, "first-screen.png")
    if not os.path.exists(picture) or os.path.getsize(picture) < 8000:
        faults.append("velto-vpn's login screen was not saved, or is blank")
    print(open(os.path.join(test, "purge.txt"), encoding="utf-8").read())
    owned_by_others = dpkg_owned(root)
    after = {merged(p) for p in lines(os.path.join(test, "after.txt"))}
    # Each of our files that no other package holds is gone.
    ours = [merged(p) for p in lines(os.path.join(test, "owned.txt")) if p not in ("/.", "")]
    faults += [f"left by the purge: {p}" for p in ours if p in after and p not in owned_by_others]
    # Nothing new that no package holds: what the maintainer scripts made (unit links, state).
    before = {merged(p) for p in lines(os.path.join(test, "before.txt"))}
    faults += [f"new after the purge, no package holds it: {p}" for p in sorted(after - before - owned_by_others)]
    return faults


CASES = {"build": case_build, "lintian": case_lintian, "desktop": case_desktop, "metainfo": case_metainfo,
         "contents": case_contents, "clean_install": case_clean_install}

if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] not in CASES:
        fail(__doc__)
    CASES[sys.argv[1]](*sys.argv[2:])
