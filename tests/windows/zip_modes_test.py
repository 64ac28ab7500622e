#!/usr/bin/env python3
"""The players' zip unpacks into ordinary files: every entry has mode 0644
(files) or 0755 (folders) and no read-only attribute, whatever the modes of
the files it was made from. A read-only Natives.json in the zip would be
unpacked read-only, and the plugin could never update it.

zip_modes_test.py --source SOURCE_DIR --zip PLAYERS_ZIP
"""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.dont_write_bytecode = True  # nothing written into the source tree

options = None
READ_ONLY_ATTRIBUTE = 0x01  # the MS-DOS attribute byte of an entry


def odd_modes(archive):
    """The entries whose mode or attributes are not the ordinary ones, as (name, mode, attributes)."""
    found = []
    with zipfile.ZipFile(archive) as packed:
        for entry in packed.infolist():
            mode = entry.external_attr >> 16
            attributes = entry.external_attr & 0xFF
            wanted = (stat.S_IFDIR | 0o755) if entry.is_dir() else (stat.S_IFREG | 0o644)
            if mode != wanted or attributes & READ_ONLY_ATTRIBUTE:
                found.append((entry.filename, oct(mode), hex(attributes)))
    return found


class ZipModes(unittest.TestCase):
    def test_a_stage_of_read_only_sources_packs_into_ordinary_entries(self):
        stage = tempfile.mkdtemp(prefix="tarvik-zip-modes-")
        archive = os.path.join(stage, "out.zip")
        try:
            files = {"Tarvik.asi": 0o755, "Tarvik README.txt": 0o400, "Tarvik/Natives.json": 0o444,
                     "Tarvik/Scripts/keep.lua": 0o600}
            for name, mode in files.items():
                path = os.path.join(stage, "tree", name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as out:
                    out.write("x")
                os.chmod(path, mode)
            os.chmod(os.path.join(stage, "tree", "Tarvik", "Scripts"), 0o555)
            done = subprocess.run(["cmake", "-DSTAGE=" + os.path.join(stage, "tree"), "-DZIP_FILE=" + archive,
                                   "-DZIP_PROGRAM=" + shutil.which("zip"), "-P",
                                   os.path.join(options.source, "cmake", "ZipStage.cmake"),
                                   "Tarvik.asi", "Tarvik README.txt", "Tarvik"],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            self.assertEqual(done.returncode, 0, done.stdout.decode("utf-8", "replace"))
            with zipfile.ZipFile(archive) as packed:
                names = packed.namelist()
            self.assertEqual(names[:2], ["Tarvik.asi", "Tarvik README.txt"], "the entries keep their order")
            self.assertIn("Tarvik/Natives.json", names)
            self.assertIn("Tarvik/Scripts/", names)
            self.assertEqual(odd_modes(archive), [])
        finally:
            shutil.rmtree(stage, ignore_errors=True)

    def test_every_entry_of_the_players_zip_is_ordinary(self):
        self.assertEqual(odd_modes(options.zip), [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--zip", required=True)
    options, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
