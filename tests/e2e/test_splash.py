"""The splash as a user sees it: centred on the screen while the files unpack, painted under a
fatal box that holds the moment still, closed before the engine starts."""

import os
import struct
import subprocess
import unittest

import winerun
from setups import ENGINE, PACK, Scenario, fixture

PREFIX = "Ostrel Error: Unable to complete the installation process.  "
WIDTH, HEIGHT = 600, 400
SCREEN = (1024, 768)
QUADRANTS = [(255, 0, 0), (0, 160, 0), (0, 0, 255), (255, 255, 0)]  # top-left, top-right, ...


def quadrant_bitmap(with_file_header=True, width=WIDTH, size_image=None):
    """An 8-bit bitmap of four coloured quadrants; size_image overrides biSizeImage."""
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in QUADRANTS) + bytes(4 * 252)
    stride = (width + 3) // 4 * 4
    rows = []
    for y in reversed(range(HEIGHT)):  # stored bottom row first
        top = y < HEIGHT // 2
        left, right = (0, 1) if top else (2, 3)
        row = bytes([left] * (width // 2) + [right] * (width - width // 2))
        rows.append(row + bytes(stride - width))
    bits = b"".join(rows)
    size = len(bits) if size_image is None else size_image
    info = struct.pack("<IiiHHIIiiII", 40, width, HEIGHT, 1, 8, 0, size, 0, 0, 256, 0)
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

    def assertSplashShown(self, pixel, width=WIDTH):
        left, top = (SCREEN[0] - width) // 2, (SCREEN[1] - HEIGHT) // 2
        # Corners of the image: the box in the middle of the screen does not cover them.
        for (x, y), colour in zip([(20, 20), (width - 20, 20), (20, HEIGHT - 20),
                                   (width - 20, HEIGHT - 20)], QUADRANTS):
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

    def test_image_size_without_the_row_padding(self):
        # 601 pixels of 8 bits take 604 bytes a row; writers often name 601 x 400 bytes.
        bitmap = self.file("flash.bmp", quadrant_bitmap(width=601, size_image=601 * HEIGHT))
        result, pixel = self.held_run(self.damaged_setup("--stored", f"flash.bmp={bitmap}"))
        self.assertIn("marked for deletion", result.texts[0])
        self.assertSplashShown(pixel, width=601)

    def test_band_drawing_reads_the_file_it_was_shown_from(self):
        # No 32-bit process gets a block of 3.75 GB: the image is drawn in bands from its file,
        # TEMP\flash.bmp, and not from the "flash.bmp" that a search for the bare name finds in
        # the folder the setup is started from.
        bitmap = self.file("flash.bmp", quadrant_bitmap(size_image=0xF0000000))
        started_from = os.path.join(self.root, "started-from")
        os.makedirs(started_from)
        with open(os.path.join(started_from, "flash.bmp"), "wb") as decoy:
            # Drawn with the shown image's palette: its pixels must differ, all of colour 3.
            head = 14 + 40 + 4 * 256
            decoy.write(quadrant_bitmap()[:head] + bytes([3]) * (WIDTH * HEIGHT))
        setup = self.damaged_setup("--stored", f"flash.bmp={bitmap}")
        shot = os.path.join(self.root, "shot.png")
        result = self.run_setup(setup, cwd=started_from,
                                on_box=lambda caption, text: winerun.screenshot(shot))
        self.assertIn("marked for deletion", result.texts[0])
        self.assertSplashShown(screen_pixels(shot))

    def test_deep_image_with_bit_fields_and_no_table(self):
        # The usual 32-bit form: an info header, BI_BITFIELDS and its three masks, no colours.
        masks = struct.pack("<III", 0xFF0000, 0xFF00, 0xFF)
        bits = bytes(4 * 8 * 8)
        info = struct.pack("<IiiHHIIiiII", 40, 8, 8, 1, 32, 3, len(bits), 0, 0, 0, 0)
        offset = 14 + len(info) + len(masks)
        bitmap = self.file("flash.bmp", struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0,
                                                    offset) + info + masks + bits)
        setup = fixture(self.setup_path(), "--stored", f"flash.bmp={bitmap}",
                        "--stored", f"w32.exe={ENGINE}")
        self.assertFailedWith(self.run_setup(setup), "CreatePalette() Failed")
        self.assertEqual(self.extracted(), ["flash.bmp"])

    def test_refused_bitmaps_end_with_their_boxes(self):
        # 65536 colours are none in the 16-bit count; run-length data has no top-down form.
        table = bytes(4 * 256)
        rle = bytes([8, 1]) * 8 + bytes([0, 1])  # eight rows of 8 pixels, then the end
        cases = (("65536 colours", 8, 0, 0x10000, table + bytes(64), "CreatePalette() Failed"),
                 ("top-down RLE8", -8, 1, 256, table + rle, "Could not create bitmap!"))
        for what, height, compression, colours, rest, text in cases:
            with self.subTest(what):
                info = struct.pack("<IiiHHIIiiII", 40, 8, height, 1, 8, compression,
                                   len(rest) - len(table), 0, 0, colours, 0)
                offset = 14 + len(info) + len(table)
                bitmap = self.file("flash.bmp", struct.pack("<2sIHHI", b"BM", 14 + len(info) +
                                                            len(rest), 0, 0, offset) + info + rest)
                setup = fixture(self.setup_path(), "--stored", f"flash.bmp={bitmap}",
                                "--stored", f"w32.exe={ENGINE}")
                self.assertFailedWith(self.run_setup(setup), text)
                self.assertEqual(self.extracted(), ["flash.bmp"])
                os.unlink(os.path.join(self.temp, "flash.bmp"))
                # ostrel-pack judges the bitmap by the same load and refuses to ship it.
                packed = subprocess.run([PACK, "create", "-q", "-o", self.setup_path("p.exe"),
                                         "--loader", winerun.LOADER, "--engine", ENGINE,
                                         "--splash", bitmap], capture_output=True, text=True)
                self.assertEqual(packed.returncode, 1, packed.stderr)
                self.assertIn("the loader would refuse this splash bitmap", packed.stderr)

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
