"""Where ostrel-pack's word meets the loader's run: setups of another writer that `test` once
called OK, each run here under Wine to show what the loader does, and `test` to show it says so:
a count slot in a form the loader's atol reads, and two names that Windows writes to one file."""

import os
import subprocess
import unittest

import winerun
from setups import ENGINE, PACK, Scenario, fixture

PREFIX = "Ostrel Error: Unable to complete the installation process.  "


class Truths(Scenario):
    def checked(self, setup):
        return subprocess.run([PACK, "test", setup], capture_output=True, text=True)

    def short_name(self, name):
        """The 8.3 name that Wine gives a file of that name, as `dir /x` shows it."""
        folder = os.path.join(self.root, "probe")
        os.makedirs(folder)
        with open(os.path.join(folder, name), "w") as probe:
            probe.write("probe")
        out = subprocess.run(["wine", "cmd", "/c", "dir", "/x", winerun.windows_path(folder)],
                             capture_output=True, text=True, env=winerun.session().env,
                             check=True).stdout
        for line in out.splitlines():
            words = line.split()
            if len(words) >= 2 and words[-1] == name:
                return words[-2]
        self.fail(f"no short name for {name} in: {out}")

    def test_a_count_in_another_form_is_the_count_the_loader_reads(self):
        items = ["--stored", f"w32.exe={ENGINE}", "--stored", f"a.txt={self.file('a.txt', 'a')}",
                 "--stored", f"b.txt={self.file('b.txt', 'b')}"]
        more = fixture(self.setup_path(), "--count-text", "5", *items)
        self.assertFailedWith(self.run_setup(more), PREFIX + "The file \"" +
                              winerun.windows_path(more) + "\" appears to be corrupted.\n\n"
                              "Expected 5 files.  Only found 3 files.")
        checked = self.checked(more)
        self.assertEqual(checked.returncode, 1)
        self.assertIn("the setup records that it holds 5 files, but the library holds 3 records",
                      checked.stderr)

        fewer = fixture(self.setup_path("fewer.exe"), "--count-text", " 000000002", *items)
        self.assertSucceeded(self.run_setup(fewer))
        self.engine_run()
        self.assertNotIn("b.txt", self.extracted())
        checked = self.checked(fewer)
        self.assertEqual(checked.returncode, 1)
        self.assertIn("the loader would not extract record 2 (\"b.txt\"", checked.stderr)

    def test_a_long_name_and_its_short_name_end_as_one_file(self):
        alias = self.short_name("ABCDEFGHIJKL")
        self.assertIn("~", alias)
        setup = fixture(self.setup_path(), "--stored", f"w32.exe={ENGINE}", "--stored",
                        f"ABCDEFGHIJKL={self.file('first.txt', 'first')}", "--stored",
                        f"{alias}={self.file('second.txt', 'second')}")
        self.assertSucceeded(self.run_setup(setup))
        self.engine_run()
        self.assertEqual(self.extracted(), ["ABCDEFGHIJKL", "KORVEXEC.EXE", "engine-run.txt"])
        self.assertEqual(self.read_temp("ABCDEFGHIJKL"), b"second")
        checked = self.checked(setup)
        self.assertEqual(checked.returncode, 1)
        self.assertIn(f"\"{alias}\" may be the short 8.3 name that Windows gives \"ABCDEFGHIJKL\"",
                      checked.stderr)


if __name__ == "__main__":
    unittest.main()
