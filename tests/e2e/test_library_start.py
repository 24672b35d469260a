"""Where the library begins: at the end of the loader's image, and right behind "i.exe" records
there. One flipped bit in the header that must stand there ends the run with one box and nothing
extracted, also when the records after it, or inside it (a stored setup), are intact: the loader
once started at the next record it found and ended with status 0, that first file missing."""

import os
import unittest

import winerun
from setups import ENGINE, Scenario, fixture

PREFIX = "Ostrel Error: Unable to complete the installation process.  "
HEADER_SIZE = 41


def flipped(path, offset, bit):
    with open(path, "r+b") as setup:
        setup.seek(offset)
        byte = setup.read(1)[0]
        setup.seek(offset)
        setup.write(bytes([byte ^ (1 << bit)]))
    return path


class LibraryStart(Scenario):
    def setUp(self):
        super().setUp()
        self.readme = self.file("readme.txt", "Read me.\r\n" * 20)
        self.image_end = os.path.getsize(winerun.LOADER)

    def corrupted(self, setup):
        return PREFIX + f"The file \"{winerun.windows_path(setup)}\" appears to be corrupted."

    def assertNothingRan(self, result, text):
        self.assertFailedWith(result, text)
        self.assertEqual(self.extracted(), [])

    def test_a_flipped_bit_in_the_first_header_is_the_box(self):
        # Signature, packed size, name and header CRC; the count unknown, then recorded.
        for byte, bit, count in ((1, 0, None), (9, 3, None), (27, 5, None), (40, 7, None),
                                 (20, 2, "2")):
            with self.subTest(byte=byte, bit=bit, count=count):
                counting = ["--count", count] if count else ["--no-count"]
                setup = fixture(self.setup_path(), *counting, "--stored",
                                f"readme.txt={self.readme}", "--stored", f"w32.exe={ENGINE}")
                found = "Expected 2 files.  Only found 0 files." if count else "Only found 0 files."
                result = self.run_setup(flipped(setup, self.image_end + byte, bit))
                self.assertNothingRan(result, self.corrupted(setup) + "\n\n" + found)

    def test_a_flipped_bit_right_after_i_exe_records_is_the_box(self):
        skipped = self.file("i.exe", b"\x4d\x5a" + bytes(200))
        setup = fixture(self.setup_path(), "--no-count", "--stored", f"i.exe={skipped}",
                        "--stored", f"I.EXE={skipped}", "--stored", f"readme.txt={self.readme}",
                        "--stored", f"w32.exe={ENGINE}")
        after = self.image_end + 2 * (HEADER_SIZE + os.path.getsize(skipped))
        result = self.run_setup(flipped(setup, after + 30, 1))
        self.assertNothingRan(result, self.corrupted(setup) + "\n\nOnly found 0 files.")

    def test_a_stored_setup_is_never_run_for_a_damaged_outer_library(self):
        inner = fixture(os.path.join(self.root, "inner.exe"), "--stored", f"w32.exe={ENGINE}",
                        "--stored", f"readme.txt={self.readme}")
        setup = fixture(self.setup_path(), "--no-count", "--stored", f"inner.exe={inner}",
                        "--stored", f"w32.exe={ENGINE}")
        # Intact, the stored setup is one file among others.
        self.assertSucceeded(self.run_setup(setup))
        self.engine_run()
        self.assertEqual(self.extracted(), ["KORVEXEC.EXE", "engine-run.txt", "inner.exe"])
        for name in self.extracted():
            os.unlink(os.path.join(self.temp, name))
        result = self.run_setup(flipped(setup, self.image_end + 12, 0))
        self.assertNothingRan(result, self.corrupted(setup) + "\n\nOnly found 0 files.")


if __name__ == "__main__":
    unittest.main()
