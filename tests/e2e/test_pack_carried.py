"""Setups whose records take the window that the loader's engine leaves behind as their history:
every one extracts byte-exact under Wine through ostrel.exe, and ostrel-pack's test, extract and
extract NAME agree with it, with records stored, passed over ("i.exe" at the front, "w16.exe"
among the first three) and compressed in between. Such records are smaller than independent
ones."""

import filecmp
import json
import os
import random
import subprocess

from setups import ENGINE, PACK, Scenario, pack

LEVELS = ["fast", "normal", "best"]


def words(seed, size):
    """Text-like bytes from a small vocabulary."""
    vocabulary = [b"setup ", b"record ", b"window ", b"engine ", b"the ", b"of ", b"\r\n",
                  b"history ", b"loader ", b"press "]
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += rng.choice(vocabulary)
    return bytes(out[:size])


def noise(seed, size):
    return random.Random(seed).randbytes(size)


class CarriedWindow(Scenario):
    def payload(self):
        """(path, name) pairs in library order, and the names the loader writes. Later records
        repeat the bytes of records kept out of the window where a packer that took them for
        history would copy them (8192 bytes back), and bytes of a long record at its ring
        positions."""
        passed_over = noise(1, 3000)
        skipped = noise(2, 2500)
        stored = noise(3, 4000)
        longer = words(4, 20000) + noise(5, 1500)
        records = [
            ("i.exe", passed_over),
            ("first.txt", passed_over + words(6, 3000)),
            ("w32.exe", None),
            ("w16.exe", skipped),
            ("stored.bin", stored),
            ("second.txt", skipped + stored[2500:] + words(6, 3000) + words(7, 500)),
            ("long.txt", longer),
            ("tail.txt", longer[-1500:] + longer[14500:15300] + words(8, 200)),
            ("empty.txt", b""),
            ("small.txt", words(7, 500)),
            ("window.txt", words(9, 8192)),
            ("last.txt", words(9, 8192)[:3000] + noise(10, 100)),
        ]
        files = []
        for name, data in records:
            files.append((ENGINE, name) if data is None else (self.file(name, data), name))
        written = [name for name, _ in records if name not in ("i.exe", "w16.exe", "w32.exe")]
        return files, written

    def check_setup(self, setup, files, written, label):
        """Wine's extraction is the truth; test, extract and extract NAME must agree with it."""
        listing = json.loads(subprocess.run([PACK, "list", "--json", setup], check=True,
                                            capture_output=True, text=True).stdout)
        methods = {r["name"]: r["method"] for r in listing["records"]}
        self.assertEqual(methods["stored.bin"], "stored", label)
        self.assertEqual(methods["second.txt"], "compressed", label)
        self.temp = os.path.join(self.root, "temp-" + label)
        os.makedirs(self.temp)
        self.assertSucceeded(self.run_setup(setup))
        self.engine_run()
        sources = dict((name, path) for path, name in files)
        for name in written:
            self.assertTrue(filecmp.cmp(sources[name], os.path.join(self.temp, name),
                                        shallow=False), f"{label}: {name} under Wine")
        self.assertTrue(filecmp.cmp(ENGINE, os.path.join(self.temp, "KORVEXEC.EXE"),
                                    shallow=False))
        for jobs in ("1", "4"):
            tested = subprocess.run([PACK, "test", "-q", "-j", jobs, setup],
                                    capture_output=True, text=True)
            self.assertEqual(tested.returncode, 0, f"{label} -j {jobs}: {tested.stderr}")
            native = os.path.join(self.root, f"native-{label}-{jobs}")
            subprocess.run([PACK, "extract", "-q", "-j", jobs, setup, "-C", native], check=True)
            for name in written:
                self.assertTrue(filecmp.cmp(os.path.join(self.temp, name),
                                            os.path.join(native, name), shallow=False),
                                f"{label} -j {jobs}: extract of {name}")
        # One record alone: what it depends on is decoded first, nothing else written.
        for name in ("tail.txt", "last.txt", "second.txt"):
            alone = os.path.join(self.root, f"alone-{label}-{name}")
            subprocess.run([PACK, "extract", "-q", setup, name, "-C", alone], check=True)
            self.assertEqual(os.listdir(alone), [name])
            self.assertTrue(filecmp.cmp(os.path.join(self.temp, name),
                                        os.path.join(alone, name), shallow=False),
                            f"{label}: extract {name}")

    def test_carried_setups_extract_alike_under_wine_and_with_the_packer(self):
        files, written = self.payload()
        for level in LEVELS:
            carried = pack(self.setup_path(f"carried-{level}.exe"), files, "--level", level)
            independent = pack(self.setup_path(f"independent-{level}.exe"), files, "--level",
                               level, "--independent-records")
            self.check_setup(carried, files, written, f"carried-{level}")
            self.check_setup(independent, files, written, f"independent-{level}")
            self.assertLess(os.path.getsize(carried), os.path.getsize(independent), level)
