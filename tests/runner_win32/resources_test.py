#!/usr/bin/python3
"""The resources and the make-up of the built velto_vpn.exe, read back with Debian's tools
(wrestool and icotool from icoutils, mingw-w64's objdump).

    resources_test.py VELTO_VPN_EXE"""
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

MANIFEST_TYPE, ICON_GROUP_TYPE, VERSION_TYPE = 24, 14, 16
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def resource(exe, kind, name):
    return subprocess.run(["wrestool", "-x", "--raw", f"--type={kind}", f"--name={name}", exe],
                          check=True, stdout=subprocess.PIPE).stdout


def check_manifest(exe):
    root = ET.fromstring(resource(exe, MANIFEST_TYPE, 1))
    elements = {element.tag.rpartition("}")[2]: element for element in root.iter()}
    level = elements.get("requestedExecutionLevel")
    check(level is not None and level.get("level") == "requireAdministrator" and level.get("uiAccess") == "false",
          "the manifest does not request administrator rights without UI access")
    awareness = elements.get("dpiAwareness")
    check(awareness is not None and awareness.text == "PerMonitorV2", "the manifest lacks PerMonitorV2")
    supported = [e.get("Id") for e in root.iter() if e.tag.endswith("}supportedOS")]
    check(supported == [WINDOWS_10], f"supported systems {supported}")


def version_blocks(data, offset=0, end=None):
    """The (key, value bytes, children) blocks of a version resource, in order."""
    end = len(data) if end is None else end
    while offset + 6 <= end:
        length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
        if length == 0:
            break
        key_end = data.index(b"\0\0", offset + 6)
        while (key_end - offset - 6) % 2:
            key_end = data.index(b"\0\0", key_end + 1)
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if is_text else value_length
        value = data[value_start:value_start + value_size]
        children_start = (value_start + value_size + 3) & ~3
        yield key, value, list(version_blocks(data, children_start, offset + length))
        offset = (offset + length + 3) & ~3


def check_version(exe):
    data = resource(exe, VERSION_TYPE, 1)
    (key, fixed, children), = version_blocks(data)
    check(key == "VS_VERSION_INFO", f"version resource named {key}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    check(signature == 0xFEEF04BD, "no fixed version information")
    numbers = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    check(numbers(file_ms, file_ls) == (0, 6, 0, 42), f"file version {numbers(file_ms, file_ls)}")
    check(numbers(product_ms, product_ls) == (0, 6, 0, 42), f"product version {numbers(product_ms, product_ls)}")
    strings = {}
    for name, _, tables in children:
        if name == "StringFileInfo":
            for _, _, entries in tables:
                strings.update({k: v.decode("utf-16-le").rstrip("\0") for k, v, _ in entries})
    expected = {"CompanyName": "Velto VPN", "FileDescription": "Velto VPN", "FileVersion": "0.6.0+42",
                "InternalName": "velto_vpn", "OriginalFilename": "velto_vpn.exe", "ProductName": "Velto VPN",
                "ProductVersion": "0.6.0+42"}
    for k, v in expected.items():
        check(strings.get(k) == v, f"version text {k} is {strings.get(k)!r}, expected {v!r}")


def check_icon(exe):
    with tempfile.NamedTemporaryFile(suffix=".ico") as ico:  # icotool reads PNG entries from files only
        subprocess.run(["wrestool", "-x", f"--type={ICON_GROUP_TYPE}", "--name=101", exe], check=True, stdout=ico)
        listing = subprocess.run(["icotool", "-l", ico.name], stdout=subprocess.PIPE).stdout.decode()
    sizes = {int(f.split("=")[1]) for line in listing.splitlines() for f in line.split() if f.startswith("--width=")}
    check({16, 32, 48, 256} <= sizes, f"icon 101 has the sizes {sorted(sizes)}")


def check_program(exe):
    headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], check=True,
                             stdout=subprocess.PIPE).stdout.decode()
    check("(Windows GUI)" in headers, "not a Windows GUI program")
    imports = {line.split(":", 1)[1].strip().lower() for line in headers.splitlines() if "DLL Name:" in line}
    runtime = {dll for dll in imports if dll.startswith(("libstdc++", "libgcc", "libwinpthread"))}
    check(not runtime, f"linked against the compiler's DLLs {sorted(runtime)}: not static")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    exe = sys.argv[1]
    for part in (check_manifest, check_version, check_icon, check_program):
        part(exe)
    for message in failures:
        print("FAIL:", message)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
