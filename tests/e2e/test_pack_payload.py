"""A setup of about 30 MB of real DLLs, made by ostrel-pack: it extracts byte-exact under Wine
through ostrel.exe and natively through ostrel-pack extract; ostrel-pack test passes on it and
fails, naming the record, once a byte of the record's data is flipped."""

import filecmp
import json
import os
import subprocess
import unittest

from setups import ENGINE, PACK, Scenario, pack

DLLS = "/usr/lib/i386-linux-gnu/wine/i386-windows"
PAYLOAD = ["shell32.dll", "msxml3.dll", "user32.dll", "ole32.dll"]


class RealPayload(Scenario):
    def test_extracts_everywhere_and_test_catches_a_flipped_byte(self):
        files = [(os.path.join(DLLS, name), name) for name in PAYLOAD]
        self.assertGreater(sum(os.path.getsize(path) for path, _ in files), 30_000_000)
        setup = pack(self.setup_path(), [(ENGINE, "w32.exe")] + files)

        self.assertSucceeded(self.run_setup(setup))
        self.engine_run()
        native = os.path.join(self.root, "native")
        subprocess.run([PACK, "extract", "-q", setup, "-C", native], check=True)
        for path, name in files:
            self.assertTrue(filecmp.cmp(path, os.path.join(self.temp, name), shallow=False), name)
            self.assertTrue(filecmp.cmp(path, os.path.join(native, name), shallow=False), name)
        self.assertEqual(subprocess.run([PACK, "test", "-q", setup]).returncode, 0)

        listing = json.loads(subprocess.run([PACK, "list", "--json", setup], check=True,
                                            capture_output=True, text=True).stdout)
        record = next(r for r in listing["records"] if r["name"] == "msxml3.dll")
        with open(setup, "r+b") as data:
            data.seek(record["offset"] + 41 + record["packedSize"] // 2)
            byte = data.read(1)
            data.seek(-1, os.SEEK_CUR)
            data.write(bytes([byte[0] ^ 0x01]))
        checked = subprocess.run([PACK, "test", setup], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 1)
        bad = [line for line in (checked.stdout + checked.stderr).splitlines()
               if "msxml3.dll" in line]
        self.assertTrue(bad, checked.stdout + checked.stderr)


if __name__ == "__main__":
    unittest.main()
