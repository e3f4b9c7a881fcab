#!/usr/bin/env python3
"""The checks of the test command, each run on a small tree with planted offenders: it fails,
names every offender with its file and line, and names nothing that is sound."""

import os
import subprocess
import sys
import unittest
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("PAVLORA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
FIXTURES = SOURCE_DIR / "tests" / "data" / "checks"

# The check, its fixture folder, extra arguments, and the lines it must print (all of them).
CASES = [
    ("check-texts-used", "texts", [], [
        "src/l10n/texts.tsv:10: the text shelfForgotten is shown nowhere",
    ]),
    ("check-theme-colours", "colours", [], [
        "src/features/shelf/Shelf.qml:7: a colour literal outside the theme: #FF5252",
        "src/features/shelf/Shelf.qml:8: a colour literal outside the theme: Qt.rgba(0, 0, 0, 0.54)",
        'src/features/shelf/Shelf.qml:9: a named colour outside the theme: color: "white"',
        "src/features/shelf/shelfpainter.cpp:7: a colour literal outside the theme: QColor(255, 0, 0)",
        "src/features/shelf/shelfpainter.cpp:8: a named colour outside the theme: Qt::white",
        "src/features/shelf/shelfpainter.cpp:9: a colour literal outside the theme: #9E9E9E",
    ]),
    ("check-analytics-names", "analytics", [], [
        'src/features/shelf/shelfstate.cpp:5: property key u"source"_s is not taken from analyticsevents.h',
        'src/features/shelf/shelfstate.cpp:6: event name u"shelf_closed"_s is not taken from analyticsevents.h',
        'src/features/shelf/shelfstate.cpp:7: event name QStringLiteral("Shelf Opened") is not taken from '
        'analyticsevents.h',
        'src/features/shelf/shelfstate.cpp:9: property key u"initial"_s is not taken from analyticsevents.h',
        'src/features/shelf/shelfstate.cpp:14: property key u"context"_s is not taken from analyticsevents.h',
    ]),
    ("check-preference-keys", "preferences", [], [
        'src/platform/preferencekeys.h: shelfSort stores under "shelf_order" as shelfOrder does',
        'src/features/shelf/shelfnotifier.cpp:6: the preference key u"shelf_compact"_s is not from '
        'preferencekeys.h',
        "src/features/shelf/shelfnotifier.cpp:7: the preference key shelfSizeKey is not from preferencekeys.h",
        'src/platform/preferencekeys.h: the key shelfWidth ("shelf_width") is used nowhere',
    ]),
]


def run(script, arguments):
    result = subprocess.run([sys.executable, str(SOURCE_DIR / "scripts" / script)] + arguments,
                            capture_output=True, text=True, timeout=600,
                            env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    return result.returncode, result.stdout.splitlines(), result.stderr


class ChecksTest(unittest.TestCase):
    def testPlantedOffenders(self):
        for script, fixture, extra, expected in CASES:
            with self.subTest(script):
                status, lines, errors = run(script, extra + [str(FIXTURES / fixture)])
                self.assertEqual(status, 1, errors)
                self.assertEqual(sorted(lines), sorted(expected))

    # A wrong member of a launcher type in QML, against the build's QML modules.
    @unittest.skipUnless(os.environ.get("PAVLORA_QMLLINT"), "needs qmllint and a build")
    def testQmlMembers(self):
        status, lines, errors = run("check-qml-members", [
            "--qmllint", os.environ["PAVLORA_QMLLINT"], "--import", os.environ["PAVLORA_BUILD_QML"],
            str(FIXTURES / "qml-members")])
        self.assertEqual(status, 1, errors)
        self.assertEqual(lines, [f"{FIXTURES / 'qml-members' / 'Planted.qml'}:6: Texts has no member \"noSuchText\""])


if __name__ == "__main__":
    unittest.main()
