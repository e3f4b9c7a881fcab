#!/usr/bin/env python3
"""The text table's check: a faulty row stops the generator (and so the build) with its line."""

import os
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("PAVLORA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(SOURCE_DIR / "src" / "l10n"))

import generatetexts  # noqa: E402

HEADER = "key\ten\tpt\targuments\tuse\n"

# A table body and the message the check gives for it; an empty message means the table is sound.
CASES = [
    ("sound", "play\tPLAY\tJOGAR\nfailed\tFailed: %1\tFalha: %1\terror:string\n", ""),
    ("Portuguese column left out", "play\tPLAY\n", "line 2: play lacks its pt text"),
    ("Portuguese cell empty", "failed\tFailed: %1\t\terror:string\n", "line 2: failed lacks its pt text"),
    ("placeholder missing in Portuguese", "moved\tMoved %1 of %2\tMovido %1\tindex:int total:int\n",
     "line 2: the pt text of moved lacks %2 (total)"),
    ("Portuguese placeholder numbered wrong", "failed\tFailed: %1\tFalha: %2\terror:string\n",
     "line 2: the pt text of failed lacks %1 (error)"),
    ("placeholder without arguments", "play\tPLAY %1\tJOGAR %1\n", "line 2: the en text of play has %1"),
    ("key twice", "play\tPLAY\tJOGAR\nplay\tPLAY\tJOGAR\n", "line 3: play is in the table twice"),
    ("key of a member of the texts object", "language\tLanguage\tIdioma\n",
     "line 2: language is already a member of the QML texts object"),
    ("unknown argument type", "days\t%1 days\t%1 dias\tdays:float\n", 'argument "days" has the unknown type'),
]


class TextTableTest(unittest.TestCase):
    def checkTable(self, body):
        with tempfile.TemporaryDirectory() as directory:
            table = Path(directory) / "texts.tsv"
            table.write_text(HEADER + body, encoding="utf-8")
            try:
                generatetexts.readTable(table)
            except generatetexts.TableError as error:
                return str(error)
            # A sound table also generates: the build runs exactly this.
            self.assertEqual(generatetexts.main([str(table), directory]), 0)
            return ""

    def testCases(self):
        for name, body, message in CASES:
            with self.subTest(name):
                result = self.checkTable(body)
                if message:
                    self.assertIn(message, result)
                else:
                    self.assertEqual(result, "")

    # The build stops on a fault: the command fails and names the table.
    def testCommandFails(self):
        with tempfile.TemporaryDirectory() as directory:
            table = Path(directory) / "texts.tsv"
            table.write_text(HEADER + "play\tPLAY\n", encoding="utf-8")
            self.assertEqual(generatetexts.main(["--check", str(table)]), 1)

    def testProjectTable(self):
        self.assertEqual(generatetexts.main(["--check", str(SOURCE_DIR / "src" / "l10n" / "texts.tsv")]), 0)


if __name__ == "__main__":
    unittest.main()
