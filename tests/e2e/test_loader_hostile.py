"""Setups whose records are hostile or whose files carry more than the library: unsafe names,
stale files, signatures appended after packing."""

import os
import subprocess
import unittest

import winerun
from setups import ENGINE, Scenario, fixture, pack

PREFIX = "Ostrel Error: Unable to complete the installation process.  "


class UnsafeNames(Scenario):
    def test_names_that_leave_temp_or_reach_a_device_are_refused(self):
        data = self.file("evil.bin", "evil")
        for name in ("..\\evil.exe", "../evil.exe", "C:x", "CON", "nul.txt", "com1.log", "..", ""):
            with self.subTest(name=name):
                setup = fixture(self.setup_path(), "--stored", f"w32.exe={ENGINE}",
                                "--stored", f"{name}={data}")
                result = self.run_setup(setup)
                self.assertFailedWith(result, PREFIX + f"The file \"{name}\" in "
                                      f"\"{winerun.windows_path(setup)}\" does not have a plain "
                                      "file name, so it cannot be extracted safely.")
                self.assertEqual(self.extracted(), ["KORVEXEC.EXE"])
                self.assertEqual(sorted(os.listdir(self.root)), ["dist", "evil.bin", "temp"])
                self.assertFalse(os.path.exists(os.path.join(winerun.session().drive_c(), "x")))


class StaleFiles(Scenario):
    def test_a_longer_file_of_the_same_name_is_cut(self):
        stored = self.file("short.txt", "new")
        compressed = self.file("data.bin", b"abcd" * 4000)
        setup = pack(self.setup_path(), [(ENGINE, "w32.exe"), (stored, "short.txt"),
                                         (compressed, "data.bin")])
        for name, size in (("short.txt", 100), ("data.bin", 50000), ("KORVEXEC.EXE", 900000)):
            with open(os.path.join(self.temp, name), "wb") as stale:
                stale.write(b"\xee" * size)
        self.assertSucceeded(self.run_setup(setup))
        self.engine_run()
        self.assertEqual(self.read_temp("short.txt"), b"new")
        self.assertEqual(self.read_temp("data.bin"), b"abcd" * 4000)
        with open(ENGINE, "rb") as engine:
            self.assertEqual(self.read_temp("KORVEXEC.EXE"), engine.read())


class NamesWindowsDoesNotTake(Scenario):
    def test_are_refused_before_their_file_is_made(self):
        first, data = self.file("first.txt", "first"), self.file("evil.bin", "evil")
        for name in ("a<b.txt", "why?.txt", "name.", "name ", "CONIN$", "clock$.txt", "a\x01b"):
            with self.subTest(name=name):
                setup = fixture(self.setup_path(), "--stored", f"w32.exe={ENGINE}",
                                "--stored", f"first.txt={first}", "--stored", f"{name}={data}")
                result = self.run_setup(setup)
                self.assertFailedWith(result, PREFIX + f"The file \"{name}\" in "
                                      f"\"{winerun.windows_path(setup)}\" does not have a plain "
                                      "file name, so it cannot be extracted safely.")
                self.assertEqual(self.extracted(), ["KORVEXEC.EXE", "first.txt"])


class Signed(Scenario):
    def sign(self, setup):
        key, cert = os.path.join(self.root, "key.pem"), os.path.join(self.root, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "2", "-subj", "/CN=Ostrel Test Publisher"],
                       check=True, capture_output=True)
        signed = setup + ".signed.exe"
        if os.path.exists(signed):
            os.unlink(signed)
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "Ostrel test",
                        "-in", setup, "-out", signed], check=True, capture_output=True)
        self.assertGreater(os.path.getsize(signed), os.path.getsize(setup))
        return signed

    def test_signed_after_packing_still_extracts(self):
        data = self.file("data.bin", b"payload" * 3000)
        for options in ([], ["--no-count"]):
            with self.subTest(options=options):
                setup = pack(self.setup_path(), [(ENGINE, "w32.exe"), (data, "data.bin")], *options)
                self.assertSucceeded(self.run_setup(self.sign(setup)))
                self.engine_run()
                self.assertEqual(self.read_temp("data.bin"), b"payload" * 3000)
                os.unlink(os.path.join(self.temp, "engine-run.txt"))

    def test_signed_damaged_library_still_fails(self):
        # With the count unknown, the walk may end only at the certificate table: a damaged
        # header before it is damage, signed or not.
        data = self.file("data.bin", b"x" * 100)
        setup = fixture(self.setup_path(), "--no-count", "--stored", f"w32.exe={ENGINE}",
                        "--bad-crc", "--stored", f"a.bin={data}", "--stored", f"b.bin={data}")
        signed = self.sign(setup)
        result = self.run_setup(signed)
        self.assertFailedWith(result, PREFIX + f"The file \"{winerun.windows_path(signed)}\" "
                                               "appears to be corrupted.\n\nOnly found 1 files.")
        self.assertEqual(self.extracted(), [])


if __name__ == "__main__":
    unittest.main()
