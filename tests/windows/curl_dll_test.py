#!/usr/bin/env python3
"""libcurl-x64.dll by itself under Wine, loaded at run time by curl_probe.exe as
the plugin loads it: a GET from the local server, a self-signed HTTPS server
refused with libcurl's message, the same server accepted once its certificate
is a trusted root, and a DLL that needs nothing beyond Windows itself.

curl_dll_test.py --probe curl_probe.exe --dll libcurl-x64.dll
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from local_server import LocalServer, header  # noqa: E402
from wine import WinePrefix  # noqa: E402

# Libraries that every Windows has; the DLL must import nothing else.
SYSTEM_LIBRARIES = {"advapi32.dll", "bcrypt.dll", "crypt32.dll", "kernel32.dll", "msvcrt.dll", "ws2_32.dll"}
PLUGIN_FUNCTIONS = ["curl_easy_init", "curl_easy_setopt", "curl_easy_perform", "curl_easy_strerror",
                    "curl_easy_getinfo", "curl_easy_cleanup", "curl_slist_append", "curl_slist_free_all"]
REFUSED = "60 SSL peer certificate or SSH remote key was not OK"

options = None
wine = None
folder = None


def setUpModule():
    global wine, folder
    folder = tempfile.mkdtemp(prefix="tarvik-curl-")
    shutil.copy(options.probe, os.path.join(folder, "curl_probe.exe"))
    shutil.copy(options.dll, os.path.join(folder, "libcurl-x64.dll"))
    wine = WinePrefix()


def tearDownModule():
    wine.close()
    shutil.rmtree(folder)


def probe(*arguments):
    """Runs the probe; returns its output lines as a dict of their first word."""
    code, output = wine.run("curl_probe.exe", arguments, cwd=folder)
    lines = {}
    for line in output.splitlines():
        key, _, value = line.partition(": ")
        lines.setdefault(key, value)
    lines["exit"] = code
    lines["output"] = output
    return lines


class PortableExecutable(unittest.TestCase):
    def objdump(self):
        return subprocess.run(["x86_64-w64-mingw32-objdump", "-p", options.dll], check=True,
                              stdout=subprocess.PIPE).stdout.decode()

    def test_imports_only_system_libraries(self):
        imports = {line.split(":", 1)[1].strip().lower() for line in self.objdump().splitlines()
                   if "DLL Name:" in line}
        self.assertTrue(imports, "no import table read")
        self.assertLessEqual(imports, SYSTEM_LIBRARIES)

    def test_exports_what_the_plugin_takes(self):
        dump = self.objdump()
        for name in PLUGIN_FUNCTIONS:
            self.assertRegex(dump, r"\] %s\n" % name)

    def test_holds_no_path_of_the_build_machine(self):
        with open(options.dll, "rb") as dll:
            content = dll.read()
        self.assertNotIn(b"/etc/ssl", content)
        self.assertNotIn(b"ca-certificates", content)


class Requests(unittest.TestCase):
    def test_get_from_the_local_server(self):
        server = LocalServer()
        try:
            server.reply("/hello", body="hello from the test server")
            result = probe(server.url("/hello"))
            self.assertEqual(result["exit"], 0, result["output"])
            # Schannel is the only TLS, and no other library is built in.
            self.assertRegex(result["version"], r"^libcurl/[0-9.]+ Schannel$")
            self.assertEqual(result["result"], "0 No error", result["output"])
            self.assertEqual(result["status"], "200")
            self.assertEqual(result["body"], "hello from the test server")
            requests = server.requests()
            self.assertEqual(len(requests), 1)
            self.assertEqual(header(requests[0], "User-Agent"), "TK/1.0")
        finally:
            server.close()

    def test_self_signed_server_is_refused_until_trusted(self):
        server = LocalServer(tls=True)
        try:
            server.reply("/hello", body="secret")
            # By address and by name: refused for the chain, before any body.
            for host in ("127.0.0.1", "localhost"):
                result = probe(server.url("/hello", host))
                self.assertEqual(result["result"], REFUSED, result["output"])
                self.assertEqual(result["detail"],
                                 "schannel: CertGetCertificateChain trust error CERT_TRUST_IS_UNTRUSTED_ROOT")
                self.assertEqual(result["body"], "")
            # Trusted as a root of this prefix, the same server is accepted:
            # the refusal came from the certificate check, not a broken TLS.
            result = probe(server.url("/hello", "localhost"), server.certificate())
            self.assertEqual(result["result"], "0 No error", result["output"])
            self.assertEqual(result["body"], "secret")
            self.assertEqual(result["status"], "200")
        finally:
            server.close()

    def test_refused_connection_is_libcurls_text(self):
        result = probe("http://127.0.0.1:1/nothing")
        self.assertEqual(result["result"], "7 Couldn't connect to server", result["output"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--dll", required=True)
    options, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
