"""Runs Windows programs under Wine for the tests: Debian's wine, headless, in a
private prefix of the test's own, with Wine's own messages off."""
import os
import subprocess
import tempfile


class WinePrefix:
    """A fresh Wine prefix in a temporary folder, removed with its wineserver."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="tarvik-wine-")
        self.env = dict(os.environ)
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.update({
            "WINEPREFIX": os.path.join(self.folder, "prefix"),
            "WINEDEBUG": "-all",
            # No offer to install Mono or Gecko: nothing here needs them.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        })
        subprocess.run(["wine", "wineboot", "--init"], env=self.env, check=True, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run(self, program, arguments, cwd, timeout=120):
        """Runs program with arguments in cwd; returns (exit code, standard output)."""
        done = subprocess.run(["wine", program] + list(arguments), cwd=cwd, env=self.env, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["rm", "-rf", self.folder])
