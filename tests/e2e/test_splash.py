"""The splash as a user sees it: centred on the screen while the files unpack, painted under a
fatal box that holds the moment still, closed before the engine starts."""

import os
import struct
import subprocess
import unittest

import winerun
from setups import ENGINE, Scenario, fixture

PREFIX = "Ostrel Error: Unable to complete the installation process.  "
WIDTH, HEIGHT = 600, 400
SCREEN = (1024, 768)
QUADRANTS = [(255, 0, 0), (0, 160, 0), (0, 0, 255), (255, 255, 0)]  # top-left, top-right, ...


def quadrant_bitmap(with_file_header=True):
    """An 8-bit bitmap of four coloured quadrants."""
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in QUADRANTS) + bytes(4 * 252)
    rows = []
    for y in reversed(range(HEIGHT)):  # stored bottom row first
        top = y < HEIGHT // 2
        left, right = (0, 1) if top else (2, 3)
        rows.append(bytes([left] * (WIDTH // 2) + [right] * (WIDTH // 2)))
    bits = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(bits), 0, 0, 256, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(table) + len(bits), 0, 0,
                         14 + len(info) + len(table)) if with_file_header else b""
    return header + info + table + bits


def screen_pixels(path):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    return lambda x, y: tuple(raw[(y * SCREEN[0] + x) * 3:(y * SCREEN[0] + x) * 3 + 3])


class Splash(Scenario):
    def held_run(self, setup):
        """Runs setup, which ends in a fatal box; returns the run and the pixels seen under it."""
        shot = os.path.join(self.root, "shot.png")
        result = self.run_setup(setup, on_box=lambda caption, text: winerun.screenshot(shot))
        return result, screen_pixels(shot)

    def assertSplashShown(self, pixel):
        left, top = (SCREEN[0] - WIDTH) // 2, (SCREEN[1] - HEIGHT) // 2
        # Corners of the image: the box in the middle of the screen does not cover them.
        for (x, y), colour in zip([(20, 20), (WIDTH - 20, 20), (20, HEIGHT - 20),
                                   (WIDTH - 20, HEIGHT - 20)], QUADRANTS):
            self.assertEqual(pixel(left + x, top + y), colour, (x, y))
        self.assertNotEqual(pixel(left - 3, top + 20), QUADRANTS[0])  # nothing outside it

    def damaged_setup(self, *first):
        data = self.file("x.bin", "xyz")
        return fixture(self.setup_path(), *first, "--stored", f"w32.exe={ENGINE}",
                       "--raw-method", "5", f"late.dat={data}")

    def test_beside_the_executable(self):
        with open(os.path.join(self.dist, "flash.bmp"), "wb") as out:
            out.write(quadrant_bitmap())
        result, pixel = self.held_run(self.damaged_setup())
        self.assertEqual(result.status, 1)
        self.assertIn("marked for deletion", result.texts[0])
        self.assertSplashShown(pixel)

    def test_beside_an_executable_in_a_deep_folder(self):
        # Deeper than the 128 characters that the old file calls take.
        self.dist = os.path.join(self.dist, *["folder-of-the-sample-installation"] * 4)
        os.makedirs(self.dist)
        self.assertGreater(len(winerun.windows_path(self.dist)), 140)
        with open(os.path.join(self.dist, "flash.bmp"), "wb") as out:
            out.write(quadrant_bitmap())
        result, pixel = self.held_run(self.damaged_setup())
        self.assertIn("marked for deletion", result.texts[0])
        self.assertSplashShown(pixel)

    def test_record_at_index_zero(self):
        bitmap = self.file("flash.bmp", quadrant_bitmap(with_file_header=False))
        result, pixel = self.held_run(self.damaged_setup("--stored", f"flash.bmp={bitmap}"))
        self.assertEqual(result.status, 1)
        self.assertSplashShown(pixel)

    def test_closed_before_the_engine_starts(self):
        bitmap = self.file("flash.bmp", quadrant_bitmap())
        setup = fixture(self.setup_path(), "--stored", f"flash.bmp={bitmap}",
                        "--stored", f"w32.exe={ENGINE}")
        self.assertSucceeded(self.run_setup(setup))
        _, _, splash = self.engine_run(splash=True)
        self.assertEqual(splash, "splash closed")

    def test_damaged_bitmap_ends_the_run(self):
        with open(os.path.join(self.dist, "flash.bmp"), "wb") as out:
            out.write(b"BM" + bytes(12) + struct.pack("<I", 108) + bytes(100))
        setup = fixture(self.setup_path(), "--stored", f"w32.exe={ENGINE}")
        result = self.run_setup(setup)
        path = winerun.windows_path(os.path.join(self.dist, "flash.bmp"))
        self.assertFailedWith(result, f"{path} is not a Legitimate DIB File!")
        self.assertEqual(self.extracted(), [])


if __name__ == "__main__":
    unittest.main()
