#!/usr/bin/env python3
"""Which native database the players' zip gets: configuring a Windows build
without the full database fails with a message that says where it comes from,
unless the example is asked for on purpose, which the zip's name and readme
then say.

zip_database_test.py --source SOURCE_DIR --version VERSION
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
    folder = tempfile.mkdtemp(prefix="tarvik-zip-database-")
    done = subprocess.run(["cmake", "-S", options.source, "-B", folder,
                           "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(options.source, "cmake", "mingw-w64.cmake"),
                           "-DTARVIK_TESTS=OFF"] + list(arguments),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    # CMake wraps its messages; the words matter, not the lines.
    return done.returncode, re.sub(r"\s+", " ", done.stdout.decode("utf-8", "replace")), folder


def cached(folder, name):
    with open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return None


class DatabaseChoice(unittest.TestCase):
    def test_without_the_full_database_the_build_fails_and_says_where_it_comes_from(self):
        missing = os.path.join(tempfile.gettempdir(), "no-such-folder", "natives.json")
        example = os.path.join(options.source, "examples", "Natives.json")
        for database in (missing, example):
            with self.subTest(database=database):
                code, output, folder = configure("-DTARVIK_NATIVE_DATABASE=" + database)
                shutil.rmtree(folder)
                self.assertNotEqual(code, 0, output)
                self.assertIn("The players' zip needs the full native database, and there is none at " +
                              database, output)
                self.assertIn("https://raw.githubusercontent.com/alloc8or/rdr3-nativedb-data/master/natives.json",
                              output)
                self.assertIn("-DTARVIK_NATIVE_DATABASE=", output)
                self.assertIn("-DTARVIK_EXAMPLE_DATABASE=ON", output)

    def test_the_example_on_purpose_is_named_so(self):
        missing = os.path.join(tempfile.gettempdir(), "no-such-folder", "natives.json")
        code, output, folder = configure("-DTARVIK_EXAMPLE_DATABASE=ON", "-DTARVIK_NATIVE_DATABASE=" + missing)
        try:
            self.assertEqual(code, 0, output)
            self.assertEqual(os.path.basename(cached(folder, "TARVIK_PLAYERS_ZIP")),
                             "Tarvik-%s-example.zip" % options.version)
            with open(os.path.join(folder, "package", "README.txt"), encoding="utf-8") as readme:
                text = readme.read()
            self.assertIn("only a small example native database", text.replace("\r\n", " "))
        finally:
            shutil.rmtree(folder)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    options, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
