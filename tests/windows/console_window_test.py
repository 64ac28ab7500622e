#!/usr/bin/env python3
"""The debug console that the plugin creates in a game without one, under Wine
with a window system (Xvfb), where the console is a real window: selecting
text in it must not hold the game's writes (QuickEdit off), Ctrl+C in it must
not end the game, and the plugin's records still reach it. (Whether its close
command is gone cannot be read here: Wine lends no process the system menu of
another process's window.)

And a double-clicked tarvik-host.exe, whose window waits for a key.

console_window_test.py --bin WINDOWS_BUILD_BIN --xvfb XVFB
"""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine import WinePrefix  # noqa: E402

options = None


class VirtualScreen:
    """An Xvfb server on a display number of its own choosing."""

    def __init__(self, program):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen([program, "-displayfd", str(write_end), "-nolisten", "tcp",
                                        "-screen", "0", "1024x768x24"],
                                       pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            self.server.kill()
            raise RuntimeError(program + " did not start")
        self.display = ":" + number

    def close(self):
        self.server.terminate()
        self.server.wait(timeout=30)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class CreatedConsole(unittest.TestCase):
    def setUp(self):
        self.screen = VirtualScreen(options.xvfb)
        self.addCleanup(self.screen.close)
        self.wine = WinePrefix()
        self.addCleanup(self.wine.close)
        # The prefix was made without a screen: its desktop, made then, has no
        # window system until that wineserver ends.
        subprocess.run(["wineserver", "-w"], env=self.wine.env, timeout=120)
        self.wine.env["DISPLAY"] = self.screen.display
        self.game = tempfile.mkdtemp(prefix="tarvik-console-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.game])
        os.makedirs(os.path.join(self.game, "Tarvik", "Scripts"))
        with open(os.path.join(self.game, "Tarvik", "Log.conf"), "w") as conf:
            conf.write('* GLOBAL:\n    FORMAT = "%level %msg"\n    TO_FILE = true\n'
                       '    FILENAME = "Tarvik/tarvik.log"\n')
        with open(os.path.join(self.game, "Tarvik", "Scripts", "hello.lua"), "w") as script:
            script.write("print('hello from a script') return { OnTick = function() print('tick') end }")

    def run_game(self):
        self.wine.env["TARVIK_HOST_WITHOUT_CONSOLE"] = "1"
        self.wine.env["TARVIK_HOST_CTRL_C"] = "1"
        # The runner's reports go to standard error, the plugin's records to its console.
        done = subprocess.run(["wine", os.path.join(options.bin, "tarvik-host.exe"),
                               "--plugin", windows_path(os.path.join(options.bin, "Tarvik.asi")), "--frames", "3"],
                              cwd=self.game, env=self.wine.env, timeout=120, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return done.returncode, done.stdout.decode("utf-8", "replace").splitlines()

    def report(self, lines, name):
        prefix = "tarvik-host: " + name + ": "
        found = [line[len(prefix):].strip() for line in lines if line.startswith(prefix)]
        self.assertEqual(len(found), 1, "\n".join(lines))
        return found[0]

    def test_quick_edit_is_off_ctrl_c_is_ignored_and_records_reach_the_console(self):
        code, lines = self.run_game()
        self.assertEqual(code, 0, "\n".join(lines))
        self.assertEqual(self.report(lines, "console while the plugin runs"), "yes")
        modes = self.report(lines, "console input modes").split()
        self.assertNotIn("unknown", modes, "the created console's modes could not be read")
        self.assertNotIn("QUICK_EDIT_MODE", modes)
        # Without it, SetConsoleMode leaves QuickEdit as it was.
        self.assertIn("EXTENDED_FLAGS", modes)
        # The rest of the console's input stays as the system made it.
        for kept in ("PROCESSED_INPUT", "LINE_INPUT", "ECHO_INPUT"):
            self.assertIn(kept, modes)
        # Ctrl+C pressed in the console, where a player may try to copy text.
        self.assertEqual(self.report(lines, "Ctrl+C in the console"), "the game goes on")
        self.assertEqual(self.report(lines, "console after unloading"), "no")
        with open(os.path.join(self.game, "Tarvik", "tarvik.log"), encoding="utf-8", errors="replace") as log:
            text = log.read()
        for record in ("INFO hello from a script", "INFO tick", "INFO Tarvik stopped"):
            self.assertIn(record, text)


class DoubleClickedRunner(unittest.TestCase):
    """tarvik-host.exe started as Explorer starts it, in a console window of its
    own (Wine's start does the same): its window stays open after its message
    until a key is pressed. Run from a Command Prompt or with its output
    captured, it ends at once as before."""

    def setUp(self):
        self.screen = VirtualScreen(options.xvfb)
        self.addCleanup(self.screen.close)
        self.wine = WinePrefix()
        self.addCleanup(self.wine.close)
        subprocess.run(["wineserver", "-w"], env=self.wine.env, timeout=120)
        self.wine.env["DISPLAY"] = self.screen.display
        # A folder without Tarvik.asi: the runner says where to run it, and ends.
        self.folder = tempfile.mkdtemp(prefix="tarvik-double-click-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder])
        self.runner = windows_path(os.path.join(options.bin, "tarvik-host.exe"))

    def start(self, timeout):
        """Starts the runner in a new console window; returns its exit code, or None when it still waits."""
        try:
            done = subprocess.run(["wine", "start", "/wait", self.runner, "--frames", "1"], cwd=self.folder,
                                  env=self.wine.env, timeout=timeout, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            subprocess.run(["wineserver", "-k"], env=self.wine.env, timeout=60)
            return None
        return done.returncode

    def test_its_window_waits_for_a_key_after_the_message(self):
        self.assertIsNone(self.start(timeout=15), "the window closed without a key")

    def test_a_key_closes_the_window_and_the_message_was_on_it(self):
        report = os.path.join(self.folder, "screen.txt")
        self.wine.env["TARVIK_HOST_PAUSE_REPORT"] = windows_path(report)
        self.assertEqual(self.start(timeout=120), 1)
        with open(report, encoding="utf-8") as screen:
            text = screen.read()
        message = text.find("run tarvik-host from the game folder")
        self.assertGreaterEqual(message, 0, text)
        self.assertGreater(text.find("Press any key to close this window."), message, text)

    def test_with_its_output_captured_it_ends_at_once(self):
        done = subprocess.run(["wine", self.runner, "--frames", "1"], cwd=self.folder, env=self.wine.env,
                              timeout=120, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = done.stdout.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 1, output)
        self.assertIn("run tarvik-host from the game folder", output)
        self.assertNotIn("Press any key", output)


def main():
    global options
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="the Windows build's bin folder")
    parser.add_argument("--xvfb", required=True, help="the Xvfb program")
    options, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
