"""What the loader checks beyond the headers and blocks: every extracted file against its
record's CRC-16."""

import binascii
import unittest

import winerun
from setups import ENGINE, Scenario, fixture

PREFIX = "Ostrel Error: Unable to complete the installation process.  "


def crc16(data):
    return binascii.crc_hqx(data, 0xFFFF)


class ExtractedFiles(Scenario):
    def test_a_stored_file_with_one_flipped_byte_is_the_one_box(self):
        whole = bytes(i * 7 % 251 for i in range(50000))
        flipped = bytearray(whole)
        flipped[30000] ^= 0x04
        data = self.file("data.bin", bytes(flipped))
        after = self.file("after.txt", "after")
        setup = fixture(self.setup_path(), "--stored", f"w32.exe={ENGINE}",
                        "--data-crc", str(crc16(whole)), "--stored", f"DATA.BIN={data}",
                        "--stored", f"AFTER.TXT={after}")
        result = self.run_setup(setup)
        self.assertFailedWith(result, PREFIX + f"The extracted file \"{self.temp_value()}"
                              f"DATA.BIN\" does not match its recorded CRC.  The file "
                              f"\"{winerun.windows_path(setup)}\" appears to be corrupted.")
        # The file stays as written; the next record is never reached.
        self.assertEqual(self.extracted(), ["DATA.BIN", "KORVEXEC.EXE"])
        self.assertEqual(self.read_temp("DATA.BIN"), bytes(flipped))


if __name__ == "__main__":
    unittest.main()
