"""The loader's environment: TEMP in its forms, the synchronisation file, long paths and long
command lines."""

import os
import re
import stat
import subprocess
import unittest

import winerun
from setups import ENGINE, Scenario, fixture, pack

PREFIX = "Ostrel Error: Unable to complete the installation process.  "


class Temp(Scenario):
    def setUp(self):
        super().setUp()
        self.setup = pack(self.setup_path(), [(ENGINE, "w32.exe")])

    def test_trailing_backslash_or_not_gives_the_same_directory(self):
        for value in (self.temp_value(True), self.temp_value(False)):
            with self.subTest(temp=value):
                self.assertSucceeded(self.run_setup(self.setup, temp=value))
                command, _ = self.engine_run()
                self.assertTrue(command.startswith(self.temp_value() + "KORVEXEC.EXE -s "))
                os.unlink(os.path.join(self.temp, "engine-run.txt"))

    def test_unset_temp_works_in_the_root_of_c(self):
        c = winerun.session().drive_c()
        for name in ("KORVEXEC.EXE", "engine-run.txt"):
            self.addCleanup(lambda n=name: os.path.exists(os.path.join(c, n)) and
                            os.unlink(os.path.join(c, n)))
        result = winerun.run(self.setup, temp=None)
        self.assertSucceeded(result)
        command, _ = self.engine_run(c)
        self.assertTrue(command.startswith("c:\\KORVEXEC.EXE -s "))

    def test_values_without_drive_and_path(self):
        for value in ("C:", ""):
            with self.subTest(temp=value):
                result = self.run_setup(self.setup, temp=value)
                self.assertFailedWith(result, PREFIX + "Invalid-format TEMP directory enviroment "
                                      f"variable\"{value}\".  The directory should have both a "
                                      "drive and a path.")

    def test_directory_that_does_not_exist(self):
        missing = self.temp_value() + "missing"
        result = self.run_setup(self.setup, temp=missing)
        self.assertFailedWith(result, PREFIX + f"Your TEMP enviroment variable, \"{missing}\", is "
                              "not set to a location where a file can be created.  Please set it "
                              "to a drive and directory where you have full write privileges and "
                              "re-execute this program.")

    def test_read_only_synchronisation_file_left_behind(self):
        mutex = os.path.join(self.temp, "mutex.sfx")
        open(mutex, "w").close()
        os.chmod(mutex, stat.S_IRUSR)
        result = self.run_setup(self.setup)
        self.assertFailedWith(result, PREFIX + f"Cannot remove file \"{self.temp_value()}mutex.sfx\"."
                              "  This file is required for interprocess sychronization.  Please "
                              "set your TEMP environment variable to a drive and directory where "
                              "you have full write privileges and re-execute this program.")

    def test_blanks_in_temp_cannot_start_a_shorter_name(self):
        # Without the application name the system would try "<root>\my.exe" first.
        spaced = os.path.join(self.root, "my dir")
        os.makedirs(spaced)
        with open(ENGINE, "rb") as engine, open(os.path.join(self.root, "my.exe"), "wb") as decoy:
            decoy.write(engine.read())
        value = winerun.windows_path(spaced) + "\\"
        self.assertSucceeded(self.run_setup(self.setup, temp=value))
        command, _ = self.engine_run(spaced)
        self.assertEqual(command, f"{value}KORVEXEC.EXE -s {winerun.windows_path(self.dist)}\\ ")
        self.assertFalse(os.path.exists(os.path.join(self.root, "engine-run.txt")))


class LongPaths(Scenario):
    def deep_temp(self, length):
        """A directory whose Windows path with its backslash has exactly length characters."""
        path = self.temp
        while len(winerun.windows_path(path)) + 1 < length:
            room = length - len(winerun.windows_path(path)) - 2
            path = os.path.join(path, "d" * min(room, 100))
        os.makedirs(path, exist_ok=True)
        self.assertEqual(len(winerun.windows_path(path)) + 1, length)
        return path

    def test_temp_longer_than_the_path_buffers(self):
        setup = pack(self.setup_path(), [(ENGINE, "w32.exe")])
        value = self.temp_value() + "x" * 300
        result = self.run_setup(setup, temp=value)
        self.assertEqual(result.status, 1)
        self.assertEqual(len(result.boxes), 1)
        self.assertTrue(result.texts[0].startswith(
            PREFIX + f"The TEMP environment variable \"{value[:100]}"))

    def test_record_path_beyond_the_buffer(self):
        # 250 characters leave room for "mutex.sfx" but not for "KORVEXEC.EXE".
        deep = self.deep_temp(250)
        setup = pack(self.setup_path(), [(ENGINE, "w32.exe")])
        value = winerun.windows_path(deep) + "\\"
        result = self.run_setup(setup, temp=value)
        self.assertFailedWith(result, PREFIX + "The file \"w32.exe\" cannot be extracted: its path "
                              f"in the TEMP directory \"{value}\" would be too long.")
        self.assertEqual(os.listdir(deep), [])

    def test_command_lines_beyond_1299_characters(self):
        data = self.file("install.dat", "x")
        # ostrel-pack refuses a setup without the engine's file: the fixture writer builds it.
        for name, path in (("w32.exe", ENGINE), ("install.dat", data)):
            with self.subTest(record=name):
                setup = fixture(self.setup_path(), "--stored", f"{name}={path}")
                result = self.run_setup(setup, ["a" * 1300])
                self.assertEqual(result.status, 1)
                (caption, text), = result.boxes
                self.assertEqual(caption, "Ostrel Error")
                self.assertTrue(text.startswith("Either the Windows system directory or the "
                                                "command line is too long.\n\n\""
                                                f"{self.temp_value()}KORVEXEC.EXE -s "))
                self.assertTrue(text.endswith("aaa..."))  # cut to the message buffer
                self.assertEqual(len(text), 999)


@unittest.skipUnless(os.geteuid() == 0, "mounting a small tmpfs as a full drive needs root")
class FreeSpace(Scenario):
    """A 1 MiB tmpfs mapped as drive T: checks the pre-scan against a real free-space answer."""

    def setUp(self):
        super().setUp()
        self.drive = os.path.join(self.root, "small")
        os.makedirs(self.drive)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", self.drive], check=True)
        self.addCleanup(subprocess.run, ["umount", self.drive])
        link = os.path.join(winerun.session().prefix, "dosdevices", "t:")
        os.symlink(self.drive, link)
        self.addCleanup(os.unlink, link)

    def test_records_larger_than_the_free_space_stop_before_writing(self):
        big = self.file("big.bin", bytes(2 * 1024 * 1024))
        setup = pack(self.setup_path(), [(ENGINE, "w32.exe"), (big, "big.bin")])
        result = self.run_setup(setup, temp="t:\\")
        self.assertEqual(result.status, 1)
        (caption, text), = result.boxes
        needed = (os.path.getsize(ENGINE) + 2 * 1024 * 1024) // 1024
        match = re.fullmatch(re.escape(PREFIX + "Drive t: only has ") + r"(\d+)" +
                             re.escape(f"K bytes free.  At least {needed}K bytes are needed."), text)
        self.assertIsNotNone(match, text)
        self.assertLessEqual(int(match.group(1)), 1024)
        self.assertEqual(os.listdir(self.drive), [])

    def test_records_that_fit_extract(self):
        small = self.file("small.bin", bytes(100 * 1024))
        setup = pack(self.setup_path(), [(ENGINE, "w32.exe"), (small, "small.bin")])
        self.assertSucceeded(self.run_setup(setup, temp="t:\\"))
        self.engine_run(self.drive)
        self.assertEqual(os.path.getsize(os.path.join(self.drive, "small.bin")), 100 * 1024)


class UncTemp(Scenario):
    """TEMP on a share: Wine serves \\\\localhost\\NAME\\ from dosdevices/unc/localhost/NAME."""

    def share(self, folder):
        """The root of a new share of folder, as \\\\localhost\\NAME\\."""
        name = os.path.basename(self.root)
        links = os.path.join(winerun.session().prefix, "dosdevices", "unc", "localhost")
        os.makedirs(links, exist_ok=True)
        os.symlink(folder, os.path.join(links, name))
        self.addCleanup(os.unlink, os.path.join(links, name))
        return f"\\\\localhost\\{name}\\"

    def test_temp_on_a_share_extracts_and_starts_the_engine(self):
        share = self.share(self.root)
        data = self.file("data.bin", b"shared" * 1000)
        setup = pack(self.setup_path(), [(ENGINE, "w32.exe"), (data, "data.bin")])
        for value in (share + "temp\\", share + "temp"):
            with self.subTest(temp=value):
                self.assertSucceeded(self.run_setup(setup, temp=value))
                command, folder = self.engine_run()
                self.assertEqual(command, f"{share}temp\\KORVEXEC.EXE -s "
                                 f"{winerun.windows_path(self.dist)}\\ ")
                self.assertEqual(folder, share + "temp\\")
                self.assertEqual(self.read_temp("data.bin"), b"shared" * 1000)
                os.unlink(os.path.join(self.temp, "engine-run.txt"))

    @unittest.skipUnless(os.geteuid() == 0, "mounting a small tmpfs as a full share needs root")
    def test_a_full_share_is_named_in_the_message(self):
        small = os.path.join(self.root, "small")
        os.makedirs(small)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", small], check=True)
        self.addCleanup(subprocess.run, ["umount", small])
        share = self.share(small)
        big = self.file("big.bin", bytes(2 * 1024 * 1024))
        setup = pack(self.setup_path(), [(ENGINE, "w32.exe"), (big, "big.bin")])
        result = self.run_setup(setup, temp=share)
        self.assertEqual(result.status, 1)
        (caption, text), = result.boxes
        needed = (os.path.getsize(ENGINE) + 2 * 1024 * 1024) // 1024
        match = re.fullmatch(re.escape(PREFIX + f"Drive {share} only has ") + r"(\d+)" +
                             re.escape(f"K bytes free.  At least {needed}K bytes are needed."), text)
        self.assertIsNotNone(match, text)
        self.assertLessEqual(int(match.group(1)), 1024)
        self.assertEqual(os.listdir(small), [])


if __name__ == "__main__":
    unittest.main()
