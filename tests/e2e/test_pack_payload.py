"""A setup of about 30 MB of real DLLs, made by ostrel-pack: it extracts byte-exact under Wine
through ostrel.exe and natively through ostrel-pack extract; ostrel-pack test passes on it and
fails, naming the record, once a byte of the record's data is flipped. A setup made with
--engine and --splash runs its engine and shows its splash, whatever order the options took."""

import filecmp
import json
import os
import subprocess
import unittest

import winerun
from setups import ENGINE, PACK, Scenario, pack
from test_splash import (HEIGHT, QUADRANTS, SCREEN, WIDTH, quadrant_bitmap,
                         screen_pixels)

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


class Roles(Scenario):
    def test_engine_and_splash_options_give_the_loader_what_it_looks_for(self):
        bitmap = self.file("logo.bmp", quadrant_bitmap())
        notes = self.file("notes.txt", "read me\n" * 2000)
        setup = self.setup_path()
        made = subprocess.run([PACK, "create", "-q", "--strict", "-o", setup, "--loader",
                               winerun.LOADER, notes, "--splash", bitmap, "--engine", ENGINE],
                              capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertEqual(made.stderr, "")  # --strict: no warning either

        self.assertSucceeded(self.run_setup(setup))
        self.engine_run()
        self.assertEqual(self.extracted(), ["KORVEXEC.EXE", "engine-run.txt", "flash.bmp",
                                            "notes.txt"])
        with open(bitmap, "rb") as original:
            self.assertEqual(self.read_temp("flash.bmp"), original.read())

        # The splash is up while the records after it unpack: a damaged last record stops the
        # run with a box, and the screen under the box shows the bitmap.
        listing = json.loads(subprocess.run([PACK, "list", "--json", setup], check=True,
                                            capture_output=True, text=True).stdout)
        last = listing["records"][2]
        self.assertEqual(last["name"], "notes.txt")
        with open(setup, "r+b") as data:
            data.seek(last["offset"] + 41 + last["packedSize"] // 2)
            byte = data.read(1)
            data.seek(-1, os.SEEK_CUR)
            data.write(bytes([byte[0] ^ 0x10]))
        again = os.path.join(self.root, "again")
        os.makedirs(again)
        shot = os.path.join(self.root, "shot.png")
        result = self.run_setup(setup, temp=winerun.windows_path(again) + "\\",
                                on_box=lambda caption, text: winerun.screenshot(shot))
        self.assertEqual(result.status, 1)
        pixel = screen_pixels(shot)
        left, top = (SCREEN[0] - WIDTH) // 2, (SCREEN[1] - HEIGHT) // 2
        for (x, y), colour in zip([(20, 20), (WIDTH - 20, 20), (20, HEIGHT - 20),
                                   (WIDTH - 20, HEIGHT - 20)], QUADRANTS):
            self.assertEqual(pixel(left + x, top + y), colour, (x, y))


if __name__ == "__main__":
    unittest.main()
