#!/usr/bin/env python3
"""The layer check: run on small source trees under the project's own layer table, it names each
include and QML import that points the wrong way, and passes a tree whose dependencies point down."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("PAVLORA_SOURCE_DIR", Path(__file__).resolve().parents[2]))
CHECK = SOURCE_DIR / "scripts" / "check-layers"

# A case: its name, the files of the tree (path below src/ -> text) and the lines the check prints
# for it; no lines means the tree is sound.
CASES = [
    ("core includes the platform", {"core/a.cpp": '#include "platform/b.h"\n', "platform/b.h": ""}, []),
    ("a feature includes ui and core",
     {"features/home/a.cpp": '#include "ui/b.h"\n#include "core/c.h"\n', "ui/b.h": "", "core/c.h": ""}, []),
    ("the application includes a feature", {"app/a.cpp": '#include "features/home/b.h"\n',
                                            "features/home/b.h": ""}, []),
    ("core includes ui", {"core/a.cpp": '#include "ui/b.h"\n', "ui/b.h": ""},
     ["core/a.cpp includes ui/b.h: core may not depend on ui"]),
    ("the platform includes core", {"platform/a.h": '#include "core/b.h"\n', "core/b.h": ""},
     ["platform/a.h includes core/b.h: platform may not depend on core"]),
    ("archive includes state", {"archive/a.cpp": '#include "state/b.h"\n', "state/b.h": ""},
     ["archive/a.cpp includes state/b.h: archive may not depend on state"]),
    ("a feature includes another", {"features/home/a.cpp": '#include "features/settings/b.h"\n',
                                    "features/settings/b.h": ""},
     ["features/home/a.cpp includes features/settings/b.h: features/home may not depend on features/settings"]),
    ("a folder in no layer", {"extra/a.cpp": ""}, ["extra/a.cpp: folder extra is in no layer"]),
    ("a feature's QML imports ui and its own module",
     {"features/home/A.qml": "import QtQuick\nimport Pavlora.Ui\nimport Pavlora.Home\n"}, []),
    ("the window imports every module",
     {"app/Main.qml": "import Pavlora.Ui\nimport Pavlora.Home\nimport Pavlora.Settings\n"}, []),
    ("ui's QML imports a feature", {"ui/A.qml": "import QtQuick.Controls\nimport Pavlora.Home 1.0\n"},
     ["ui/A.qml imports Pavlora.Home: ui may not depend on features/home"]),
    ("ui's QML imports the application", {"ui/A.qml": "import Pavlora as Root\n"},
     ["ui/A.qml imports Pavlora: ui may not depend on app"]),
    ("a feature's QML imports another", {"features/settings/A.qml": "  import Pavlora.Home\n"},
     ["features/settings/A.qml imports Pavlora.Home: features/settings may not depend on features/home"]),
]


class LayerCheckTest(unittest.TestCase):
    def runCheck(self, files):
        with tempfile.TemporaryDirectory() as directory:
            root = Path(directory)
            shutil.copy(SOURCE_DIR / "CONTRIBUTING.md", root / "CONTRIBUTING.md")
            for path, text in files.items():
                (root / "src" / path).parent.mkdir(parents=True, exist_ok=True)
                (root / "src" / path).write_text(text, encoding="utf-8")
            result = subprocess.run(["bash", str(CHECK), str(root)], capture_output=True, text=True, timeout=60)
            return result.returncode, result.stdout.splitlines()

    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name):
                code, lines = self.runCheck(files)
                if expected:
                    self.assertEqual(code, 1)
                    self.assertEqual(lines, expected)
                else:
                    self.assertEqual(code, 0, lines)
                    self.assertEqual(lines, ["check-layers: every include and QML import points down"])

    def test_without_table(self):
        with tempfile.TemporaryDirectory() as directory:
            (Path(directory) / "src" / "core").mkdir(parents=True)
            (Path(directory) / "CONTRIBUTING.md").write_text("# Contributing\n", encoding="utf-8")
            result = subprocess.run(["bash", str(CHECK), directory], capture_output=True, text=True, timeout=60)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stdout.strip(), "check-layers: no layer table found in CONTRIBUTING.md")


if __name__ == "__main__":
    unittest.main()
