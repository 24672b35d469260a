"""Runs Windows programs under Wine as a user would start them, for the end-to-end tests.

A session is one Wine prefix and one Xvfb display. The test command prepares them and passes
WINEPREFIX and DISPLAY; a test file started on its own makes a private session and stops it at
exit. Programs are started through the harness's box_runner, which sets TEMP, reads the text of
every message box the program shows, presses OK and reports the exit status.
"""

import atexit
import os
import shutil
import subprocess
import tempfile
import time
from dataclasses import dataclass, field

UNSET = object()

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WIN32_BUILD = os.environ.get("OSTREL_WIN32_BUILD", os.path.join(SOURCE_DIR, "build", "win32"))
NATIVE_BUILD = os.environ.get("OSTREL_NATIVE_BUILD", os.path.join(SOURCE_DIR, "build", "native"))
LOADER = os.path.join(WIN32_BUILD, "ostrel.exe")
HARNESS = os.path.join(WIN32_BUILD, "harness")


def _free_display():
    for number in range(90, 200):
        if not os.path.exists(f"/tmp/.X{number}-lock") and not os.path.exists(
            f"/tmp/.X11-unix/X{number}"
        ):
            return number
    raise RuntimeError("no free X display number")


class Session:
    """A Wine prefix and an X display, made for this process when the environment has none."""

    def __init__(self):
        self.env = dict(os.environ)
        self.env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
        self.env.setdefault("WINEDEBUG", "-all")
        self._own = []
        if "DISPLAY" not in os.environ or "OSTREL_E2E_SESSION" not in os.environ:
            self._start_display()
        if "WINEPREFIX" not in os.environ or "OSTREL_E2E_SESSION" not in os.environ:
            self._start_prefix()
        atexit.register(self.stop)

    def _start_display(self):
        number = _free_display()
        xvfb = subprocess.Popen(
            ["Xvfb", f":{number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self._own.append(("xvfb", xvfb))
        self.env["DISPLAY"] = f":{number}"
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                break
            time.sleep(0.05)

    def _start_prefix(self):
        folder = tempfile.mkdtemp(prefix="ostrel-wine-")
        self._own.append(("prefix", folder))
        self.env["WINEPREFIX"] = os.path.join(folder, "prefix")
        subprocess.run(["wineboot", "-i"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @property
    def prefix(self):
        return self.env["WINEPREFIX"]

    def drive_c(self):
        return os.path.join(self.prefix, "drive_c")

    def stop(self):
        for kind, thing in reversed(self._own):
            if kind == "xvfb":
                thing.terminate()
                thing.wait()
            elif kind == "prefix":
                subprocess.run(["wineserver", "-k"], env=self.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                shutil.rmtree(thing, ignore_errors=True)
        self._own = []


_session = None


def session():
    global _session
    if _session is None:
        _session = Session()
    return _session


def windows_path(path):
    """The Windows name of a Unix path: Wine maps Z: to the root."""
    path = os.path.abspath(path)
    c = session().drive_c()
    if path == c or path.startswith(c + os.sep):
        return "C:" + (path[len(c):] or "\\").replace("/", "\\")
    return "Z:" + path.replace("/", "\\")


@dataclass
class Run:
    status: int
    boxes: list = field(default_factory=list)  # (caption, text) in the order shown
    timed_out: bool = False

    @property
    def texts(self):
        return [text for _, text in self.boxes]


def _unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "t": "\t", "\\": "\\"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def run(program, args=(), temp=UNSET, cwd=None, timeout=60, on_box=None):
    """Starts program (a Unix path) under Wine. temp: a TEMP value, None to unset it, or UNSET to
    leave Wine's own. on_box(caption, text) runs while a box is still up, before its OK."""
    options = []
    if temp is None:
        options.append("--no-temp")
    elif temp is not UNSET:
        options += ["--temp", temp]
    if cwd:
        options += ["--cwd", windows_path(cwd)]
    options += ["--timeout", str(timeout)]
    release = None
    if on_box:
        release = tempfile.mktemp(prefix="ostrel-release-")
        options += ["--hold-until", windows_path(release)]
    command = ["wine", os.path.join(HARNESS, "box_runner.exe"), *options, "--",
               windows_path(program), *args]
    process = subprocess.Popen(command, env=session().env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, errors="replace")
    result = Run(status=-1)
    try:
        for line in process.stdout:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "BOX":
                caption, text = _unescape(fields[1]), _unescape(fields[2])
                result.boxes.append((caption, text))
                if on_box:
                    try:
                        on_box(caption, text)
                    finally:
                        open(release, "w").close()
            elif fields[0] == "EXIT":
                result.status = int(fields[1])
            elif fields[0] == "TIMEOUT":
                result.timed_out = True
            elif fields[0] == "START-FAILED":
                raise RuntimeError(f"could not start {program}: error {fields[1]}")
        process.wait(timeout=timeout + 30)
    finally:
        process.stdout.close()
        if release and os.path.exists(release):
            os.unlink(release)
    return result


def screenshot(path):
    """The whole Xvfb screen as a PNG."""
    subprocess.run(["import", "-display", session().env["DISPLAY"], "-window", "root", path],
                   check=True, env=session().env)
