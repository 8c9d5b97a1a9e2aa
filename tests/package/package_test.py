#!/usr/bin/python3
"""The Linux package's static checks, with Debian's own tools.

    package_test.py CASE BUILD_DIR SOURCE_DIR DEB_NAME

CASE is build (the `package` target writes DEB_NAME), lintian, desktop, metainfo or contents.
A missing tool skips (status 77), except under CI=true, where it fails."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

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


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if not missing:
        return
    print(f"missing: {' '.join(missing)} (scripts/install-deps installs them)")
    sys.exit(1 if os.environ.get("CI") == "true" else SKIP)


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


CASES = {"build": case_build, "lintian": case_lintian, "desktop": case_desktop, "metainfo": case_metainfo,
         "contents": case_contents}

if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] not in CASES:
        fail(__doc__)
    CASES[sys.argv[1]](*sys.argv[2:])
