"""The loader against every small damage of a small setup: cut at every offset of its headers and
around each block boundary, one bit flipped in every header bit and in each block's check bytes.
Each case must end with exactly one box and status 1, or with a complete and correct extraction
and status 0: never a crash, a hang, a second box, or status 0 with files missing or wrong.

damaged_setups() makes the cases from any setup image, so that other readers of setups can be
swept with the same ones."""

import os
import shutil
import subprocess
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

import winerun
from setups import ENGINE, FIXTURE, PACK

HEADER_SIZE = 41
BLOCK_SIZE = 4096
CHECK_BYTES = 2
METHOD_COMPRESSED = 11
CAPTIONS = ("Ostrel Error", "Korvane Memory Error")
WORKERS = int(os.environ.get("OSTREL_SWEEP_WORKERS", min(16, os.cpu_count() or 4)))


@dataclass
class Record:
    offset: int  # of its header
    packed_size: int
    method: int

    @property
    def data_start(self):
        return self.offset + HEADER_SIZE

    @property
    def end(self):
        return self.data_start + self.packed_size

    def blocks(self):
        """(start, end) of each check block of a compressed record's data."""
        if self.method != METHOD_COMPRESSED:
            return []
        return [(at, min(at + BLOCK_SIZE, self.end))
                for at in range(self.data_start, self.end, BLOCK_SIZE)]


def library_records(image, library_start):
    """The records from library_start, header after header, to the end of the image."""
    records, at = [], library_start
    while at + HEADER_SIZE <= len(image) and image[at:at + 2] == b"RR":
        header = image[at:at + HEADER_SIZE]
        record = Record(at, int.from_bytes(header[8:12], "little"),
                        int.from_bytes(header[24:26], "little"))
        records.append(record)
        at = record.end
    return records


def flip(image, offset, bit):
    damaged = bytearray(image)
    damaged[offset] ^= 1 << bit
    return bytes(damaged)


def damaged_setups(image, library_start):
    """Yields (label, damaged image) for every cut and every bit flip of the sweep: cuts at each
    offset of each header and at each block and record boundary plus or minus two, flips of every
    header bit and of every bit of each block's check bytes."""
    records = library_records(image, library_start)
    cuts = set()
    for record in records:
        cuts.update(range(record.offset, record.data_start + 1))
        boundaries = [end for _, end in record.blocks()] + [record.end]
        for boundary in boundaries:
            cuts.update(range(boundary - 2, boundary + 3))
    for cut in sorted(cuts):
        if library_start <= cut < len(image):
            yield f"cut at {cut}", image[:cut]
    for index, record in enumerate(records):
        for offset in range(record.offset, record.data_start):
            for bit in range(8):
                yield f"record {index} header byte {offset - record.offset} bit {bit}", \
                    flip(image, offset, bit)
        for number, (_, end) in enumerate(record.blocks()):
            for offset in range(end - CHECK_BYTES, end):
                for bit in range(8):
                    yield f"record {index} block {number} check byte at {offset} bit {bit}", \
                        flip(image, offset, bit)


def unmanaged_session():
    """A Wine prefix and display of the sweep's own. Without a window manager Wine waits two
    seconds for each closed window to be withdrawn; in this prefix windows are unmanaged, so that
    a case with its box takes a third of a second instead."""
    shared = os.environ.pop("OSTREL_E2E_SESSION", None)
    try:
        session = winerun.Session()
    finally:
        if shared is not None:
            os.environ["OSTREL_E2E_SESSION"] = shared
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                    "/d", "N", "/f"], env=session.env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return session


def noise(size, seed):
    out, value = bytearray(), seed
    for _ in range(size):
        value = (value * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(value >> 16 & 0xFF)
    return bytes(out)


class DamageSweep(unittest.TestCase):
    """A setup of three records, its count recorded: readme.txt (stored), data.bin (compressed,
    three check blocks) and w32.exe (the engine, stored)."""

    @classmethod
    def setUpClass(cls):
        winerun._session = unmanaged_session()

    @classmethod
    def tearDownClass(cls):
        winerun._session.stop()
        winerun._session = None

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="ostrel-sweep-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.files = {
            "readme.txt": b"Read me first.\r\n" * 40,
            # Text and noise: three check blocks of compressed data.
            "data.bin": b"".join(b"line %05d of the payload\r\n" % i for i in range(300))
            + noise(10000, 5),
        }
        with open(ENGINE, "rb") as engine:
            self.files["KORVEXEC.EXE"] = engine.read()

    def path(self, name):
        return os.path.join(self.root, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as out:
            out.write(data)
        return self.path(name)

    def compressed_record(self, name):
        """The record that ostrel-pack makes of the named file: its header and packed data."""
        source = self.write(name, self.files[name])
        packed = self.path("packed.exe")
        # The packer writes only setups that can run, so the engine comes first. The record goes
        # into another setup, so it must not copy from the engine before it.
        subprocess.run([PACK, "create", "-q", "-o", packed, "--loader", winerun.LOADER,
                        "--no-count", "--independent-records", "--engine", ENGINE,
                        f"{source}={name}"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(packed, "rb") as setup:
            image = setup.read()
        _, record = library_records(image, os.path.getsize(winerun.LOADER))
        self.assertEqual(record.method, METHOD_COMPRESSED)
        return self.write(name + ".record", image[record.offset:record.end])

    def build_setup(self):
        readme = self.write("readme.txt", self.files["readme.txt"])
        setup = self.path("setup.exe")
        subprocess.run([FIXTURE, setup, "--loader", winerun.LOADER, "--count", "3",
                        "--stored", f"readme.txt={readme}",
                        "--bytes", self.compressed_record("data.bin"),
                        "--stored", f"w32.exe={ENGINE}"], check=True, stdout=subprocess.DEVNULL)
        with open(setup, "rb") as data:
            return data.read()

    def run_case(self, number, image):
        """What went wrong with this damaged setup, or None."""
        folder = self.path(f"case{number}")
        temp = os.path.join(folder, "temp")
        os.makedirs(temp)
        setup = os.path.join(folder, "setup.exe")
        with open(setup, "wb") as out:
            out.write(image)
        try:
            result = winerun.run(setup, temp=winerun.windows_path(temp) + "\\", timeout=30)
            if result.timed_out:
                return "hung"
            if result.status == 1:
                if len(result.boxes) != 1 or result.boxes[0][0] not in CAPTIONS:
                    return f"status 1 with boxes {result.boxes}"
                return None
            if result.status != 0:
                return f"status {result.status} with boxes {result.boxes}"
            if result.boxes:
                return f"status 0 with boxes {result.boxes}"
            for name, content in self.files.items():
                path = os.path.join(temp, name)
                if not os.path.exists(path):
                    return f"status 0 without {name}"
                with open(path, "rb") as data:
                    if data.read() != content:
                        return f"status 0 with a wrong {name}"
            return None
        finally:
            shutil.rmtree(folder, True)

    def test_every_case_ends_with_one_box_or_a_correct_extraction(self):
        image = self.build_setup()
        library_start = os.path.getsize(winerun.LOADER)
        records = library_records(image, library_start)
        self.assertEqual([r.method for r in records], [1, METHOD_COMPRESSED, 1])
        self.assertEqual(len(records[1].blocks()), 3)
        self.assertEqual(self.run_case("-intact", image), None)

        cases = list(damaged_setups(image, library_start))
        with ThreadPoolExecutor(WORKERS) as pool:
            outcomes = list(pool.map(lambda case: self.run_case(case[0], case[1][1]),
                                     enumerate(cases)))
        failures = [f"{label}: {outcome}" for (label, _), outcome in zip(cases, outcomes)
                    if outcome is not None]
        print(f"{len(cases)} damaged setups, {len(failures)} failed")
        self.assertEqual(failures, [])


if __name__ == "__main__":
    unittest.main()
