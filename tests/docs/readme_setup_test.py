#!/usr/bin/env python3
"""The README's set-up as a newcomer reads it: its first code block holds the
two commands to run and to test Tarvik, each with what it does, and every
command of the set-up's blocks is a script in the repository.

readme_setup_test.py README.md
"""
import os
import re
import sys
import unittest

sys.dont_write_bytecode = True
README = None


def code_blocks(text):
    return [block.strip("\n").splitlines() for block in re.findall(r"```sh\n(.*?)```", text, re.S)]


def command_of(line):
    command, _, comment = line.partition("#")
    return command.strip(), comment.strip()


class SetUp(unittest.TestCase):
    def setUp(self):
        with open(README, encoding="utf-8") as file:
            text = file.read()
        self.setup = text[text.index("## Set-up"):]
        self.setup = self.setup[:self.setup.index("\n## ", 1)]
        self.root = os.path.dirname(os.path.abspath(README))

    def test_first_block_is_run_and_test(self):
        first = [command_of(line) for line in code_blocks(self.setup)[0]]
        self.assertEqual([command for command, _ in first], ["tools/demo.sh", "tools/test.sh"])
        self.assertTrue(first[0][1].startswith("run: "), first[0][1])
        self.assertTrue(first[1][1].startswith("test: "), first[1][1])

    def test_other_commands_follow_in_their_own_block(self):
        blocks = code_blocks(self.setup)
        self.assertGreaterEqual(len(blocks), 2)
        self.assertEqual([command_of(line)[0] for line in blocks[1]], ["tools/windows.sh", "tools/bench.sh"])

    def test_every_command_is_an_executable_script(self):
        for block in code_blocks(self.setup):
            for line in block:
                command, comment = command_of(line)
                path = os.path.join(self.root, command)
                self.assertTrue(os.access(path, os.X_OK), command)
                self.assertTrue(comment, "%s says what it does" % command)


if __name__ == "__main__":
    README = sys.argv.pop(1)
    unittest.main(verbosity=2)
