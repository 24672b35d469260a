"""ostrel-pack.exe as a Windows user runs it, under Wine: a setup built from Windows paths with
non-ASCII folder names runs and starts its engine, and is byte for byte the setup that the Linux
packer builds from the same files; -o refuses devices, directories, an input and the loader by
what they are, not by how they are spelt; paths beyond MAX_PATH, both slashes and drive-relative
names work."""

import os
import subprocess
import unittest

import winerun
from setups import ENGINE, PACK, Scenario

PACK_EXE = os.path.join(winerun.WIN32_BUILD, "ostrel-pack.exe")
MTIME = "2024-05-06T07:08:09"


def windows(path):
    return winerun.windows_path(path)


class WindowsPacker(Scenario):
    def pack_exe(self, *args, cwd=None):
        return subprocess.run(["wine", PACK_EXE, *args], env=winerun.session().env, cwd=cwd,
                              capture_output=True)

    def inputs(self, folder):
        os.makedirs(folder, exist_ok=True)
        with open(ENGINE, "rb") as engine, open(os.path.join(folder, "engine.exe"), "wb") as out:
            out.write(engine.read())
        readme = os.path.join(folder, "liesmich.txt")
        with open(readme, "w") as out:
            out.write("Grüße aus dem Ordner\n" * 400)
        # The same local time stamp for both packers to read.
        os.utime(readme, (1_700_000_000, 1_700_000_000))
        return os.path.join(folder, "engine.exe"), readme

    def test_a_setup_from_non_ascii_folders_runs_and_is_the_linux_packers_byte_for_byte(self):
        folder = os.path.join(self.root, "Ünïcødé Ordner", "данные 数据")
        engine, readme = self.inputs(folder)
        setup = os.path.join(folder, "установка.exe")
        for options in ([], ["--mtime", MTIME]):
            with self.subTest(options=options):
                # Backslashes in one input, forward slashes in the other.
                made = self.pack_exe("create", "-o", windows(setup), "--loader",
                                     windows(winerun.LOADER), *options,
                                     windows(engine) + "=w32.exe",
                                     windows(readme).replace("\\", "/"))
                self.assertEqual(made.returncode, 0, made.stderr.decode())
                # Messages are UTF-8, as on Linux: the path comes back as it was given.
                self.assertIn(windows(setup).encode() + b": 2 records", made.stdout)
                linux = os.path.join(self.root, "linux.exe")
                subprocess.run([PACK, "create", "-q", "-o", linux, "--loader", winerun.LOADER,
                                *options, engine + "=w32.exe", readme], check=True)
                with open(setup, "rb") as a, open(linux, "rb") as b:
                    self.assertEqual(a.read(), b.read())
                tested = self.pack_exe("test", windows(setup))
                self.assertEqual(tested.returncode, 0, tested.stderr.decode())

        # The tests' starter takes an ANSI path: the setup runs under a name of its own.
        shipped = self.setup_path()
        with open(setup, "rb") as made, open(shipped, "wb") as copy:
            copy.write(made.read())
        self.assertSucceeded(self.run_setup(shipped))
        self.engine_run()
        with open(readme, "rb") as original:
            self.assertEqual(self.read_temp("liesmich.txt"), original.read())

        # The loader from OSTREL_LOADER, a non-ASCII path too.
        loader = os.path.join(folder, "загрузчик.exe")
        with open(winerun.LOADER, "rb") as original, open(loader, "wb") as copy:
            copy.write(original.read())
        again = os.path.join(self.root, "again.exe")
        env = dict(winerun.session().env, OSTREL_LOADER=windows(loader))
        made = subprocess.run(["wine", PACK_EXE, "create", "-q", "-o", windows(again), "--mtime",
                               MTIME, windows(engine) + "=w32.exe", windows(readme)], env=env,
                              capture_output=True)
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        with open(setup, "rb") as a, open(again, "rb") as b:
            self.assertEqual(a.read(), b.read())

        out = os.path.join(folder, "ausgepackt")
        extracted = self.pack_exe("extract", "-q", windows(setup), "-C", windows(out))
        self.assertEqual(extracted.returncode, 0, extracted.stderr.decode())
        with open(readme, "rb") as original:
            self.assertEqual(open(os.path.join(out, "liesmich.txt"), "rb").read(),
                             original.read())
        # The record's time (--mtime, written as local time) is the file's time again.
        listed = subprocess.run([PACK, "list", setup], capture_output=True, text=True,
                                check=True).stdout
        self.assertIn("2024-05-06 07:08:08", listed)
        stamp = os.path.getmtime(os.path.join(out, "liesmich.txt"))
        self.assertEqual(winerun.time.strftime("%Y-%m-%d %H:%M:%S", winerun.time.localtime(stamp)),
                         "2024-05-06 07:08:08")

    def test_output_is_refused_by_what_it_is_whatever_its_spelling(self):
        engine, readme = self.inputs(os.path.join(self.root, "in"))
        loader = os.path.join(self.root, "Loader.exe")
        with open(winerun.LOADER, "rb") as original, open(loader, "wb") as copy:
            copy.write(original.read())
        os.makedirs(os.path.join(self.root, "folder"))
        cases = [
            ("CON", "is a character device"),
            ("NUL", "is a character device"),
            ("COM1", "is a character device"),
            (windows(os.path.join(self.root, "folder")), "is a directory"),
            (windows(os.path.join(self.root, "folder")) + "\\", "is a directory"),
            # Windows names are not case-sensitive, and / is \: the same files by identity.
            (windows(engine).upper(), "is the same file as the input"),
            (windows(os.path.join(self.root, "in", "..", "in", "liesmich.txt")).replace("\\", "/"),
             "is the same file as the input"),
            (windows(loader).lower(), "is the same file as the loader"),
        ]
        before = sorted(os.walk(self.root))
        for output, refusal in cases:
            with self.subTest(output=output):
                run = self.pack_exe("create", "-o", output, "--loader", windows(loader),
                                    windows(engine) + "=w32.exe", windows(readme),
                                    cwd=self.root)
                err = run.stderr.decode()
                self.assertEqual(run.returncode, 1, err)
                self.assertIn(f"the output '{output}' {refusal}", err)
                self.assertIn("(left untouched)", err)
                self.assertEqual(sorted(os.walk(self.root)), before)

    def test_long_paths_both_slashes_and_drive_relative_names(self):
        engine, readme = self.inputs(os.path.join(self.root, "in"))
        deep = os.path.join(self.root, *["ein ziemlich langer Ordnername"] * 12)
        self.assertGreater(len(windows(deep)), 300)
        setup = os.path.join(deep, "setup.exe")
        out = os.path.join(deep, "out")
        os.makedirs(deep)
        made = self.pack_exe("create", "-q", "-o", windows(setup), "--loader",
                             windows(winerun.LOADER), windows(engine) + "=w32.exe",
                             windows(readme))
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        extracted = self.pack_exe("extract", "-q", windows(setup).replace("\\", "/"), "-C",
                                  windows(out))
        self.assertEqual(extracted.returncode, 0, extracted.stderr.decode())
        self.assertEqual(sorted(os.listdir(out)), ["liesmich.txt", "w32.exe"])
        self.assertEqual(self.pack_exe("test", "-q", windows(setup)).returncode, 0)

        # Z:name is the current folder of drive Z:, which is where wine starts the program.
        relative = self.pack_exe("create", "-q", "-o", "Z:relative.exe", "--loader",
                                 windows(winerun.LOADER), windows(engine) + "=w32.exe",
                                 cwd=self.root)
        self.assertEqual(relative.returncode, 0, relative.stderr.decode())
        self.assertTrue(os.path.isfile(os.path.join(self.root, "relative.exe")))

    def test_usage_errors_exit_with_two_and_name_no_path_of_the_packer(self):
        run = self.pack_exe("create", "--no-such-option")
        self.assertEqual(run.returncode, 2)
        run = self.pack_exe("--help")
        self.assertEqual(run.returncode, 0)
        self.assertNotIn(b"ostrel-pack.exe", run.stdout)
        self.assertNotIn(b"\r\n", run.stdout)  # the bytes that Linux writes


if __name__ == "__main__":
    unittest.main()
