"""The fatal paths under Wine: one real box each, its caption and exact text, then status 1."""

import os
import unittest

import winerun

PREFIX = "Ostrel Error: Unable to complete the installation process.  "
GENERIC = "Fatal error in Ostrel: Unable to complete installation"
PROBE = os.path.join(winerun.HARNESS, "fatal_probe.exe")


class FatalBoxes(unittest.TestCase):
    def check(self, args, caption, text):
        result = winerun.run(PROBE, args)
        self.assertEqual(result.boxes, [(caption, text)])
        self.assertEqual(result.status, 1)

    def test_fatal_error_formats_its_inserts(self):
        for args, text in [
            (["before-window"], PREFIX + "Only one instance of this program may be run."),
            (["error"], PREFIX + "Drive c: only has 555K bytes free.  At least 556K bytes are needed."),
            (["percent"], "100% sure: %s %d"),
        ]:
            with self.subTest(args=args):
                self.check(args, "Ostrel Error", text)

    def test_every_numbered_error_shows_the_generic_text(self):
        for number in ["500", "2450", "41352", "7"]:
            with self.subTest(number=number):
                self.check(["code", number], "Ostrel Error", GENERIC)

    def test_long_message_is_cut_to_the_buffer_with_a_mark(self):
        result = winerun.run(PROBE, ["long"])
        (caption, text), = result.boxes
        self.assertEqual(caption, "Ostrel Error")
        self.assertEqual(len(text), 999)
        self.assertTrue(text.startswith(PREFIX + "xxx"))
        self.assertTrue(text.endswith("x..."))
        self.assertEqual(result.status, 1)

    def test_memory_reports_have_their_own_box(self):
        for args, text in [
            (["too-large"], "Fatal internal memory error: Internal memory error: Block too large "
                            "to allocate\nCalling Function: EMemCalloc"),
            (["out-of-memory"], "Fatal internal memory error: Out of memory in EMemCalloc\n"
                                "Calling Function: Insufficient memory to run this program.  "
                                "Please ensure that you have at least 1500K of free RAM under "
                                "Windows."),
        ]:
            with self.subTest(args=args):
                self.check(args, "Korvane Memory Error", text)


if __name__ == "__main__":
    unittest.main()
