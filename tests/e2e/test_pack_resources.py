"""A setup people ship: its icon, version information and manifest given to ostrel-pack create
run under Wine and read back as given by an independent reader (wrestool of icoutils); signed
afterwards it verifies, lists, tests and runs; two builds from the same inputs are byte-identical
under SOURCE_DATE_EPOCH or --mtime whatever the files' times and the time zone; an installed
packer, copied to another prefix, finds its loader and builds a setup that runs."""

import json
import os
import shutil
import struct
import subprocess
import time
import unittest

import winerun
from setups import ENGINE, PACK, Scenario

SOURCE_DIR = winerun.SOURCE_DIR

MANIFEST = b"""<?xml version="1.0" encoding="UTF-8"?>
<asmv1:assembly xmlns:asmv1="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>
<requestedExecutionLevel level="asInvoker"/></requestedPrivileges></security></trustInfo>
</asmv1:assembly>
"""

VERSION_INFO = [("ProductName", "Sample Product"), ("ProductVersion", "2.4.1"),
                ("FileVersion", "2.4.1.77"), ("CompanyName", "Sample Wérks"),
                ("FileDescription", "Sample Product Setup"),
                ("LegalCopyright", "© 2026 Sample Wérks"), ("Comments", "built by ostrel-pack")]


def wrestool(setup, kind, *options):
    return subprocess.run(["wrestool", "-x", f"--type={kind}", *options, setup], check=True,
                          capture_output=True).stdout


def version_strings(data):
    """The fixed versions and the strings of a VS_VERSIONINFO, read with our own small walk of
    the format: (file version, product version), {key: value}."""
    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        end = data.index(b"\0\0", at + 6)
        while (end - at) % 2:
            end = data.index(b"\0\0", end + 1)
        key = data[at + 6:end].decode("utf-16-le")
        value = (end + 2 + 3) // 4 * 4
        return at + length, key, value, value_length, kind

    def children(start, end):
        at = start
        while at + 6 <= end:
            found = node(at)
            yield found
            at = (found[0] + 3) // 4 * 4

    end, key, value, value_length, _ = node(0)
    assert key == "VS_VERSION_INFO"
    words = struct.unpack_from("<13I", data, value)
    assert words[0] == 0xFEEF04BD
    dotted = lambda high, low: f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"
    versions = (dotted(words[2], words[3]), dotted(words[4], words[5]))
    strings = {}
    for info_end, info_key, info_value, _, _ in children((value + value_length + 3) // 4 * 4, end):
        if info_key != "StringFileInfo":
            continue
        for table_end, _, table_value, _, _ in children(info_value, info_end):
            for _, string_key, string_value, length, _ in children(table_value, table_end):
                text = data[string_value:string_value + 2 * length].decode("utf-16-le")
                strings[string_key] = text.rstrip("\0")
    return versions, strings


def pe_sections(setup):
    """(SizeOfImage, section alignment, [(name, virtual address, virtual size, raw offset, raw
    size)]) of a PE32 file."""
    with open(setup, "rb") as data:
        image = data.read(4096)
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from(
        "<H", image, pe + 20)[0]
    optional = pe + 24
    alignment, size_of_image = struct.unpack_from("<I", image, optional + 32)[0], \
        struct.unpack_from("<I", image, optional + 56)[0]
    sections = []
    for i in range(count):
        at = optional + optional_size + 40 * i
        name = image[at:at + 8].rstrip(b"\0").decode()
        vsize, va, raw_size, raw = struct.unpack_from("<IIII", image, at + 8)
        sections.append((name, va, vsize, raw, raw_size))
    return size_of_image, alignment, sections


def make_icon(root):
    """An .ico of our own: two sizes drawn by ImageMagick."""
    path = os.path.join(root, "product.ico")
    subprocess.run(["convert", "-size", "32x32", "gradient:navy-orange",
                    "-define", "icon:auto-resize=32,16", path], check=True)
    return path


class Resources(Scenario):
    def build(self, *options, name="setup.exe"):
        data = self.file("readme.txt", "Read me first.\n" * 50)
        subprocess.run([PACK, "create", "-q", "-o", self.setup_path(name), "--loader",
                        winerun.LOADER, *options, f"{ENGINE}=w32.exe", f"{data}=readme.txt"],
                       check=True)
        return self.setup_path(name)

    def resource_options(self):
        manifest = self.file("setup.manifest", MANIFEST)
        options = ["--icon", make_icon(self.root), "--manifest", manifest]
        for key, value in VERSION_INFO:
            options += ["--version-info", f"{key}={value}"]
        return options

    def test_given_resources_run_and_read_back(self):
        setup = self.build(*self.resource_options())
        self.assertSucceeded(self.run_setup(setup))
        self.engine_run()
        self.assertEqual(self.read_temp("readme.txt"), b"Read me first.\n" * 50)

        with open(os.path.join(self.root, "product.ico"), "rb") as icon:
            given = icon.read()
        # wrestool (icoutils 0.32) writes stray bytes after the last image of the .ico it
        # rebuilds, so the comparison stops at the given file's end; each image is also
        # compared as it lies in the setup.
        self.assertEqual(wrestool(setup, "group_icon")[:len(given)], given)
        count = struct.unpack_from("<H", given, 4)[0]
        for index in range(count):
            size, offset = struct.unpack_from("<II", given, 6 + 16 * index + 8)
            self.assertEqual(wrestool(setup, "icon", f"--name={index + 1}", "--raw"),
                             given[offset:offset + size])
        self.assertEqual(wrestool(setup, "24", "--raw"), MANIFEST)
        versions, strings = version_strings(wrestool(setup, "version", "--raw"))
        self.assertEqual(strings, dict(VERSION_INFO))
        self.assertEqual(versions, ("2.4.1.77", "2.4.1.0"))

        # The PE stays sound: sections follow each other, SizeOfImage covers the last one, and
        # the library starts right after the rewritten loader.
        size_of_image, alignment, sections = pe_sections(setup)
        self.assertEqual([s[0] for s in sections][-2:], [".rsrc", ".reloc"])
        for before, after in zip(sections, sections[1:]):
            self.assertEqual(after[1], (before[1] + before[2] + alignment - 1) // alignment
                             * alignment)
        last = sections[-1]
        self.assertEqual(size_of_image, (last[1] + last[2] + alignment - 1) // alignment
                         * alignment)
        listing = json.loads(subprocess.run([PACK, "list", "--json", setup], check=True,
                                            capture_output=True, text=True).stdout)
        self.assertEqual(listing["libraryOffset"], last[3] + last[4])
        self.assertEqual(listing["resources"]["versionStrings"], dict(VERSION_INFO))
        self.assertEqual(listing["resources"]["icons"], ["32x32, 32 bits", "16x16, 32 bits"])
        self.assertEqual(listing["resources"]["executionLevel"], "asInvoker")
        self.assertEqual(listing["countSlot"]["count"], 2)
        self.assertEqual(subprocess.run([PACK, "test", "-q", setup]).returncode, 0)

    def test_loader_resources_stay_without_options(self):
        setup = self.build()
        with open(winerun.LOADER, "rb") as loader:
            self.assertEqual(wrestool(setup, "version", "--raw"),
                             wrestool(winerun.LOADER, "version", "--raw"))
        _, strings = version_strings(wrestool(setup, "version", "--raw"))
        self.assertEqual(strings["ProductName"], "Ostrel")
        manifest = wrestool(setup, "24", "--raw")
        self.assertIn(b'requestedExecutionLevel level="asInvoker"', manifest)
        self.assertIn(b"<dpiAware", manifest)
        self.assertIn(b"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", manifest)  # Windows 10 and 11

    def test_setup_asks_for_the_engines_execution_level(self):
        # An engine that asks for administrator rights: a PE image whose manifest says so.
        admin = self.file("admin.manifest", MANIFEST.replace(b"asInvoker", b"requireAdministrator"))
        engine = self.setup_path("engine.exe")
        subprocess.run([PACK, "create", "-q", "--no-count", "-o", engine, "--loader",
                        winerun.LOADER, "--manifest", admin, f"{ENGINE}=w32.exe"], check=True)
        setup = self.setup_path()
        made = subprocess.run([PACK, "create", "-q", "-o", setup, "--loader", winerun.LOADER,
                               "--engine", engine], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn("asks for requireAdministrator in its manifest", made.stderr)
        manifest = wrestool(setup, "24", "--raw")
        self.assertIn(b'requestedExecutionLevel level="requireAdministrator"', manifest)
        self.assertIn(b"<dpiAware", manifest)  # the rest of the loader's manifest stays
        listing = json.loads(subprocess.run([PACK, "list", "--json", setup], check=True,
                                            capture_output=True, text=True).stdout)
        self.assertEqual(listing["resources"]["executionLevel"], "requireAdministrator")

    def test_signed_setup_verifies_lists_tests_and_runs(self):
        setup = self.build(*self.resource_options())
        key, cert = os.path.join(self.root, "key.pem"), os.path.join(self.root, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "2", "-subj", "/CN=Sample Publisher"],
                       check=True, capture_output=True)
        signed = self.setup_path("signed.exe")
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Sample Product",
                        "-h", "sha256", "-in", setup, "-out", signed], check=True,
                       capture_output=True)
        verified = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", signed],
                                  capture_output=True, text=True)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn("Signature verification: ok", verified.stdout)
        self.assertNotIn("invalid PE checksum", verified.stdout)
        listed = subprocess.run([PACK, "list", signed], capture_output=True, text=True)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn("ProductName: Sample Product", listed.stdout)
        self.assertEqual(subprocess.run([PACK, "test", "-q", signed]).returncode, 0)
        self.assertSucceeded(self.run_setup(signed))
        self.engine_run()
        self.assertEqual(self.read_temp("readme.txt"), b"Read me first.\n" * 50)


class Reproducible(Scenario):
    def build(self, out, env, *options):
        subprocess.run([PACK, "create", "-q", "-o", out, "--loader", winerun.LOADER, *options,
                        f"{ENGINE}=w32.exe", f"{self.data}=data.txt"],
                       check=True, env={**os.environ, **env})
        with open(out, "rb") as data:
            return data.read()

    def setUp(self):
        super().setUp()
        self.data = self.file("data.txt", "the same bytes\n" * 400)

    def touch(self, moment):
        os.utime(self.data, (moment, moment))

    def times(self, setup):
        listing = json.loads(subprocess.run([PACK, "list", "--json", setup], check=True,
                                            capture_output=True, text=True).stdout)
        # The record holds the clock fields; the listing adds the offset of its own zone.
        return [record["time"][:19] for record in listing["records"]]

    def test_same_bytes_whatever_the_file_times_and_the_zone(self):
        epoch = "1700000000"  # 2023-11-14 22:13:20 UTC
        cases = [
            ("SOURCE_DATE_EPOCH", {"SOURCE_DATE_EPOCH": epoch}, [], "2023-11-14T22:13:20"),
            ("--mtime calendar", {}, ["--mtime", "2024-02-29 12:34:56"], "2024-02-29T12:34:56"),
            ("--mtime seconds", {}, ["--mtime", "@" + epoch], "2023-11-14T22:13:20"),
            ("--mtime over SOURCE_DATE_EPOCH", {"SOURCE_DATE_EPOCH": "1"},
             ["--mtime", "2024-01-02T03:04"], "2024-01-02T03:04:00"),
        ]
        for label, env, options, expected in cases:
            with self.subTest(label):
                self.touch(time.time())
                first = self.build(self.setup_path("a.exe"), {**env, "TZ": "UTC"}, *options)
                self.touch(time.time() + 86400 * 3)
                second = self.build(self.setup_path("b.exe"), {**env, "TZ": "Asia/Tokyo"},
                                    *options)
                self.assertEqual(first, second)
                self.assertEqual(self.times(self.setup_path("a.exe")), [expected] * 2)

    def test_earlier_files_keep_their_time_in_utc_and_plain_builds_use_local_time(self):
        self.touch(1600000000)  # 2020-09-13 12:26:40 UTC, before the epoch below
        setup = self.setup_path("early.exe")
        self.build(setup, {"SOURCE_DATE_EPOCH": "1700000000", "TZ": "America/New_York"})
        self.assertEqual(self.times(setup)[1], "2020-09-13T12:26:40")
        self.build(setup, {"TZ": "Asia/Tokyo"})
        self.assertEqual(self.times(setup)[1], "2020-09-13T21:26:40")

    def test_bad_times_are_refused(self):
        for env, options, text in [
            ({"SOURCE_DATE_EPOCH": "yesterday"}, [], "SOURCE_DATE_EPOCH 'yesterday' is not a whole"),
            ({}, ["--mtime", "2024-02-30"], "--mtime '2024-02-30' is no time"),
            ({}, ["--mtime", "1979-12-31"], "--mtime '1979-12-31' is no time"),
        ]:
            with self.subTest(text):
                out = self.setup_path("bad.exe")
                run = subprocess.run([PACK, "create", "-o", out, "--loader", winerun.LOADER,
                                      *options, f"{self.data}=w32.exe"], capture_output=True,
                                     text=True, env={**os.environ, **env})
                self.assertEqual(run.returncode, 1)
                self.assertIn(text, run.stderr)
                self.assertFalse(os.path.exists(out))


class Installed(Scenario):
    def test_copied_prefix_finds_its_loader_and_builds_a_setup_that_runs(self):
        first = os.path.join(self.root, "first")
        subprocess.run(["cmake", "--install", winerun.NATIVE_BUILD, "--prefix", first],
                       check=True, capture_output=True)
        moved = os.path.join(self.root, "elsewhere", "prefix")
        shutil.copytree(first, moved, symlinks=True)
        shutil.rmtree(first)
        tool = os.path.join(moved, "bin", "ostrel-pack")
        self.assertTrue(os.path.isfile(os.path.join(moved, "share", "ostrel", "ostrel.exe")))
        self.assertTrue(os.path.isfile(os.path.join(moved, "share", "man", "man1",
                                                    "ostrel-pack.1")))
        env = {k: v for k, v in os.environ.items() if k != "OSTREL_LOADER"}

        helped = subprocess.run([tool, "create", "--help"], capture_output=True, text=True,
                                env=env)
        self.assertEqual(helped.returncode, 0)
        for path in (SOURCE_DIR, winerun.NATIVE_BUILD, winerun.WIN32_BUILD, moved):
            self.assertNotIn(path, helped.stdout)

        data = self.file("notes.txt", "installed\n")
        setup = self.setup_path()
        subprocess.run([tool, "create", "-q", "-o", setup, f"{ENGINE}=w32.exe",
                        f"{data}=notes.txt"], check=True, env=env)
        self.assertSucceeded(self.run_setup(setup))
        self.engine_run()
        self.assertEqual(self.read_temp("notes.txt"), b"installed\n")

        # Alone, the packer says where it looked; OSTREL_LOADER and --loader lead it.
        alone = os.path.join(self.root, "alone", "ostrel-pack")
        os.makedirs(os.path.dirname(alone))
        shutil.copy2(tool, alone)
        missing = subprocess.run([alone, "create", "-o", setup, data], capture_output=True,
                                 text=True, env=env)
        self.assertEqual(missing.returncode, 1)
        looked = os.path.join(self.root, "share", "ostrel", "ostrel.exe")
        self.assertIn(f"no loader (ostrel.exe) found: looked at '{looked}'", missing.stderr)
        self.assertIn("give --loader PATH or set OSTREL_LOADER", missing.stderr)
        for extra_env, options in (({"OSTREL_LOADER": winerun.LOADER}, []),
                                   ({"OSTREL_LOADER": "/nonexistent.exe"},
                                    ["--loader", winerun.LOADER])):
            with self.subTest(extra_env=extra_env, options=options):
                found = subprocess.run([alone, "create", "-q", "-o", setup, *options,
                                        f"{ENGINE}=w32.exe"], env={**env, **extra_env},
                                       capture_output=True, text=True)
                self.assertEqual(found.returncode, 0, found.stderr)


if __name__ == "__main__":
    unittest.main()
