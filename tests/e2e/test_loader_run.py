"""A user starts a setup executable: the records unpack into TEMP, the engine starts, exit 0."""

import binascii
import os
import unittest

import winerun
from setups import ENGINE, Scenario, fixture, pack

PREFIX = "Ostrel Error: Unable to complete the installation process.  "


def engine_bytes():
    with open(ENGINE, "rb") as data:
        return data.read()


class TypicalRun(Scenario):
    def test_compressed_engine_with_unknown_count(self):
        setup = pack(self.setup_path("SETUP.EXE"), [(ENGINE, "W32.EXE")], "--no-count")
        for args in ([], ["A", "B"]):
            with self.subTest(args=args):
                result = self.run_setup(setup, args)
                self.assertSucceeded(result)
                command, where = self.engine_run()
                self.assertEqual(command, f"{self.temp_value()}KORVEXEC.EXE -s "
                                          f"{winerun.windows_path(self.dist)}\\ " + " ".join(args))
                self.assertEqual(where, self.temp_value())
                self.assertEqual(self.read_temp("KORVEXEC.EXE"), engine_bytes())
                self.assertNotIn("mutex.sfx", self.extracted())
                os.unlink(os.path.join(self.temp, "engine-run.txt"))

    def test_every_level_and_method_unpacks_byte_exact(self):
        payload = self.file("payload.bin", bytes(range(256)) * 300 + os.urandom(5000))
        text = self.file("notes.txt", "hello\r\n" * 1000)
        for level in ("store", "fast", "normal", "best"):
            with self.subTest(level=level):
                setup = pack(self.setup_path(), [(ENGINE, "w32.exe"), (payload, "data.bin"),
                                                 (text, "notes.txt")], "--level", level)
                self.assertSucceeded(self.run_setup(setup))
                self.engine_run()
                with open(payload, "rb") as a, open(text, "rb") as b:
                    self.assertEqual(self.read_temp("data.bin"), a.read())
                    self.assertEqual(self.read_temp("notes.txt"), b.read())


class RecordNames(Scenario):
    def test_engine_skip_and_late_splash(self):
        bitmap = self.file("flash.bmp", b"not shown, so never read")
        w16 = self.file("w16.exe", b"sixteen")
        setup = pack(self.setup_path(), [(ENGINE, "W32.EXE"), (w16, "W16.EXE"),
                                         (bitmap, "FLASH.BMP")])
        self.assertSucceeded(self.run_setup(setup))
        self.engine_run()
        self.assertEqual(self.extracted(), ["FLASH.BMP", "KORVEXEC.EXE", "engine-run.txt"])

    def test_engine_at_index_three_is_an_ordinary_file(self):
        names = [self.file(n, n) for n in ("a.txt", "b.txt", "c.txt")]
        # ostrel-pack refuses to build this setup: the fixture writer does.
        items = []
        for spec in [f"{os.path.basename(p)}={p}" for p in names] + [f"w32.exe={ENGINE}"]:
            items += ["--stored", spec]
        setup = fixture(self.setup_path(), *items)
        result = self.run_setup(setup)
        self.assertFailedWith(result, PREFIX + "Error finding installation engine within "
                                               f"\"{winerun.windows_path(setup)}\".\n")
        self.assertEqual(self.extracted(), ["a.txt", "b.txt", "c.txt", "w32.exe"])

    def test_install_dat_replaces_the_command_with_temp_as_source(self):
        data = self.file("install.dat", "script")
        setup = pack(self.setup_path(), [(ENGINE, "w32.exe"), (data, "install.dat")])
        self.assertSucceeded(self.run_setup(setup, ["/q"], temp=self.temp_value(False)))
        command, _ = self.engine_run()
        self.assertEqual(command, f"{self.temp_value()}KORVEXEC.EXE -s {self.temp_value(False)} /q")
        self.assertEqual(self.read_temp("install.dat"), b"script")

    def test_no_engine_record(self):
        readme = self.file("readme.txt", "hi")
        setup = fixture(self.setup_path(), "--stored", f"readme.txt={readme}")
        result = self.run_setup(setup)
        self.assertFailedWith(result, PREFIX + "Error finding installation engine within "
                                               f"\"{winerun.windows_path(setup)}\".\n")
        self.assertEqual(self.extracted(), ["readme.txt"])


class Counts(Scenario):
    def setUp(self):
        super().setUp()
        self.a, self.b = self.file("a.txt", "A" * 10), self.file("b.txt", "B" * 20)

    def library(self, *extra, count=None):
        counting = ["--count", count] if count else ["--no-count"]
        return fixture(self.setup_path(), *counting, "--stored", f"w32.exe={ENGINE}",
                       "--stored", f"a.txt={self.a}", *extra)

    def test_recorded_count_two_of_three(self):
        setup = self.library("--stored", f"b.txt={self.b}", count="2")
        self.assertSucceeded(self.run_setup(setup))
        self.engine_run()
        self.assertEqual(self.extracted(), ["KORVEXEC.EXE", "a.txt", "engine-run.txt"])

    def test_count_zero_extracts_nothing(self):
        result = self.run_setup(self.library(count="0"))
        self.assertEqual(result.status, 1)
        self.assertIn("Error finding installation engine", result.texts[0])
        self.assertEqual(self.extracted(), [])

    def test_count_above_the_library_fails_before_extracting(self):
        setup = self.library(count="3")
        result = self.run_setup(setup)
        self.assertFailedWith(result, PREFIX + f"The file \"{winerun.windows_path(setup)}\" "
                                               "appears to be corrupted.\n\nExpected 3 files.  "
                                               "Only found 2 files.")
        self.assertEqual(self.extracted(), [])

    def test_damaged_libraries_fail_with_the_count_unknown_or_recorded(self):
        # A stored record whose packed size is 10 and original size 5 (its CRC that of the five
        # bytes the driver copies), after w32.exe and before two more; and one flipped bit in the
        # third of four headers. Without a recorded count no count is named as expected.
        ten = self.file("ten.bin", "0123456789")
        c, d = self.file("c.txt", "C" * 6), self.file("d.txt", "D" * 6)
        shifted = ["--stored", f"w32.exe={ENGINE}", "--original-size", "5", "--data-crc",
                   str(binascii.crc_hqx(b"01234", 0xFFFF)), "--stored", f"b.txt={ten}",
                   "--stored", f"c.txt={c}", "--stored", f"d.txt={d}"]
        flipped = ["--stored", f"w32.exe={ENGINE}", "--stored", f"a.txt={self.a}", "--bad-crc",
                   "--stored", f"c.txt={c}", "--stored", f"d.txt={d}"]
        cases = (
            (shifted, None, "appears to be corrupted.\n\nOnly found 2 files."),
            (shifted, "4", "appears to be corrupted.  Expected 4 files.  Only found 2 files."),
            (flipped, None, "appears to be corrupted.\n\nOnly found 2 files."),
            (flipped, "4", "appears to be corrupted.\n\nExpected 4 files.  Only found 2 files."),
        )
        for items, count, sentence in cases:
            with self.subTest(items=items[3], count=count):
                counting = ["--count", count] if count else ["--no-count"]
                setup = fixture(self.setup_path(), *counting, *items)
                result = self.run_setup(setup)
                self.assertFailedWith(result, PREFIX + f"The file \"{winerun.windows_path(setup)}\" "
                                      + sentence)
                self.assertNotIn("engine-run.txt", self.extracted())
                for name in self.extracted():
                    os.unlink(os.path.join(self.temp, name))

    def test_undamaged_libraries_run(self):
        c, d = self.file("c.txt", "C" * 6), self.file("d.txt", "D" * 6)
        for count in (None, "4"):
            with self.subTest(count=count):
                counting = ["--count", count] if count else ["--no-count"]
                setup = fixture(self.setup_path(), *counting, "--stored", f"w32.exe={ENGINE}",
                                "--stored", f"a.txt={self.a}", "--stored", f"c.txt={c}",
                                "--stored", f"d.txt={d}")
                self.assertSucceeded(self.run_setup(setup))
                self.engine_run()
                self.assertEqual(self.extracted(), ["KORVEXEC.EXE", "a.txt", "c.txt", "d.txt",
                                                    "engine-run.txt"])
                for name in self.extracted():
                    os.unlink(os.path.join(self.temp, name))


def open_anywhere(folder):
    """The files under folder that any process (the loader, Wine's server) holds open."""
    held = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue
        for fd in fds:
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith(folder + os.sep):
                held.append(target)
    return held


class FinishedOutputs(Scenario):
    """Outputs are cut, flushed and closed behind the extraction; the loader waits for that."""

    def test_every_output_is_whole_and_closed_before_the_last_box(self):
        items, files = [], {}
        for i in range(16):
            files[f"F{i}.BIN"] = os.urandom(300000)
            items += ["--stored", f"F{i}.BIN={self.file(f'f{i}.bin', files[f'F{i}.BIN'])}"]
        seen = {}

        def at_box(caption, text):
            seen["held"] = open_anywhere(os.path.realpath(self.temp))
            seen["whole"] = all(self.read_temp(name) == data for name, data in files.items())

        setup = fixture(self.setup_path(), *items)
        result = self.run_setup(setup, on_box=at_box)
        self.assertFailedWith(result, PREFIX + "Error finding installation engine within "
                                               f"\"{winerun.windows_path(setup)}\".\n")
        self.assertEqual(seen, {"held": [], "whole": True})

    def test_a_name_met_again_in_another_case_ends_with_the_second_record(self):
        longer, shorter = os.urandom(200000), b"short"
        for first, second in ((longer, shorter), (shorter, longer)):
            with self.subTest(first=len(first)):
                setup = fixture(self.setup_path(), "--stored", f"w32.exe={ENGINE}",
                                "--stored", f"data.bin={self.file('one.bin', first)}",
                                "--stored", f"DATA.BIN={self.file('two.bin', second)}")
                self.assertSucceeded(self.run_setup(setup))
                self.engine_run()
                self.assertEqual(self.extracted(), ["KORVEXEC.EXE", "data.bin", "engine-run.txt"])
                self.assertEqual(self.read_temp("data.bin"), second)
                for name in self.extracted():
                    os.unlink(os.path.join(self.temp, name))


class Methods(Scenario):
    def test_deleted_and_unknown_methods(self):
        data = self.file("x.bin", "xyz")
        for method, created in (("9", False), ("5", True)):
            with self.subTest(method=method):
                setup = fixture(self.setup_path(), "--stored", f"w32.exe={ENGINE}",
                                "--raw-method", method, f"X.RED={data}")
                result = self.run_setup(setup)
                self.assertFailedWith(result, PREFIX + "File \"X.RED\" is marked for deletion.  "
                                                       "It appears that you have added a .RED "
                                                       "file without first packing it.")
                self.assertEqual("X.RED" in self.extracted(), created)
                if created:
                    self.assertEqual(self.read_temp("X.RED"), b"")


if __name__ == "__main__":
    unittest.main()
