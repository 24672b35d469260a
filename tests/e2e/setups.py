"""Builds setup executables for the end-to-end scenarios: ordinary ones with ostrel-pack, damaged
and hostile ones with the fixture writer, both from the built ostrel.exe."""

import os
import shutil
import subprocess
import tempfile
import unittest

import winerun

PACK = os.path.join(winerun.NATIVE_BUILD, "ostrel-pack")
FIXTURE = os.path.join(winerun.NATIVE_BUILD, "tests", "fixtures", "tool", "ostrel-fixture")
ENGINE = os.path.join(winerun.HARNESS, "engine_probe.exe")


def pack(out, files, *options):
    """files: (path, name) pairs, in order."""
    specs = [f"{path}={name}" for path, name in files]
    subprocess.run([PACK, "create", "-q", "-o", out, "--loader", winerun.LOADER, *options,
                    *specs], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out


def fixture(out, *items):
    """ostrel-fixture's own item language (stored records, raw methods, damaged headers)."""
    subprocess.run([FIXTURE, out, "--loader", winerun.LOADER, *items], check=True,
                   stdout=subprocess.DEVNULL)
    return out


class Scenario(unittest.TestCase):
    """A fresh folder per test: dist/ for the setup executable, temp/ for TEMP."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ostrel-e2e-")
        self.dist = os.path.join(self.root, "dist")
        self.temp = os.path.join(self.root, "temp")
        os.makedirs(self.dist)
        os.makedirs(self.temp)
        self.addCleanup(shutil.rmtree, self.root, True)

    def file(self, name, content):
        path = os.path.join(self.root, name)
        with open(path, "wb") as out:
            out.write(content if isinstance(content, bytes) else content.encode())
        return path

    def setup_path(self, name="setup.exe"):
        return os.path.join(self.dist, name)

    def temp_value(self, trailing=True):
        return winerun.windows_path(self.temp) + ("\\" if trailing else "")

    def run_setup(self, setup, args=(), temp=None, **options):
        value = self.temp_value() if temp is None else temp
        return winerun.run(setup, args, temp=value, **options)

    def extracted(self):
        return sorted(os.listdir(self.temp))

    def read_temp(self, name):
        with open(os.path.join(self.temp, name), "rb") as data:
            return data.read()

    def engine_run(self, folder=None, splash=False):
        """The command line and folder that the stand-in engine recorded, once it has run; with
        splash, also whether the splash was still up when it started."""
        report = os.path.join(folder or self.temp, "engine-run.txt")
        for _ in range(600):  # the engine starts after the loader has gone: wait up to 30 s
            if os.path.exists(report) and os.path.getsize(report) > 0:
                with open(report, encoding="latin-1") as text:
                    lines = text.read().split("\n")
                if len(lines) >= 3:
                    return tuple(lines[:3]) if splash else tuple(lines[:2])
            winerun.time.sleep(0.05)
        self.fail("the engine did not run")

    def assertSucceeded(self, result):
        self.assertEqual(result.boxes, [])
        self.assertEqual(result.status, 0)

    def assertFailedWith(self, result, text):
        self.assertEqual(result.boxes, [("Ostrel Error", text)])
        self.assertEqual(result.status, 1)
