"""Runs Windows programs under Wine for the tests: Debian's wine, headless, in a
private prefix of the test's own, with Wine's own messages off."""
import os
import subprocess
import tempfile


class WinePrefix:
    """A fresh Wine prefix in a temporary folder, removed with its wineserver;
    or, when given one, a prefix that exists already and stays."""

    def __init__(self, existing=None):
        self.folder = None if existing else tempfile.mkdtemp(prefix="tarvik-wine-")
        self.env = dict(os.environ)
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.update({
            "WINEPREFIX": existing or os.path.join(self.folder, "prefix"),
            "WINEDEBUG": "-all",
            # No offer to install Mono or Gecko: nothing here needs them.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        })
        if existing:
            return
        subprocess.run(["wine", "wineboot", "--init"], env=self.env, check=True, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run(self, program, arguments, cwd, timeout=120):
        """Runs program with arguments in cwd; returns (exit code, standard output)."""
        done = subprocess.run(["wine", program] + list(arguments), cwd=cwd, env=self.env, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def close(self):
        if self.folder is None:
            return
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["rm", "-rf", self.folder])
