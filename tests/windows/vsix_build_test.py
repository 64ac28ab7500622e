#!/usr/bin/env python3
"""The VS Code extension in the Windows build: without vsce (npm's packages
not installed) configuring fails with a message that says how to get them,
unless TARVIK_VSIX=OFF leaves the extension out on purpose.

vsix_build_test.py --source SOURCE_DIR
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree

options = None


def configure(*arguments):
    """Configures a Windows build in a fresh folder; returns (exit code, output, folder)."""
    folder = tempfile.mkdtemp(prefix="tarvik-vsix-")
    done = subprocess.run(["cmake", "-S", options.source, "-B", folder,
                           "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(options.source, "cmake", "mingw-w64.cmake"),
                           "-DTARVIK_TESTS=OFF", "-DTARVIK_EXAMPLE_DATABASE=ON"] + list(arguments),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    return done.returncode, re.sub(r"\s+", " ", done.stdout.decode("utf-8", "replace")), folder


class VsixBuild(unittest.TestCase):
    def test_without_vsce_the_configuration_says_how_to_get_it(self):
        missing = os.path.join(tempfile.gettempdir(), "no-such-folder", "node_modules")
        code, output, folder = configure("-DTARVIK_NODE_MODULES=" + missing)
        shutil.rmtree(folder)
        self.assertNotEqual(code, 0, output)
        self.assertIn("The players' zip carries the VS Code extension, packed by @vscode/vsce", output)
        self.assertIn("Run tools/setup.sh", output)
        self.assertIn("-DTARVIK_VSIX=OFF", output)

    def test_left_out_on_purpose_it_says_so(self):
        missing = os.path.join(tempfile.gettempdir(), "no-such-folder", "node_modules")
        code, output, folder = configure("-DTARVIK_NODE_MODULES=" + missing, "-DTARVIK_VSIX=OFF")
        shutil.rmtree(folder)
        self.assertEqual(code, 0, output)
        self.assertIn("The players' zip carries no VS Code extension (TARVIK_VSIX=OFF)", output)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    options, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
