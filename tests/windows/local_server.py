"""The scripted local HTTP(S) server of the update tests (fixtures/http_server.py),
started on a free loopback port, for the tests under Wine."""
import json
import os
import subprocess
import sys
import tempfile
import time

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "http_server.py")


class LocalServer:
    def __init__(self, tls=False):
        self.folder = tempfile.mkdtemp(prefix="tarvik-server-")
        self.tls = tls
        self.replies = {}
        self._write_replies()
        self.port_file = os.path.join(self.folder, "port")
        self.requests_file = os.path.join(self.folder, "requests.jsonl")
        command = [sys.executable, SERVER, "--port-file", self.port_file,
                   "--replies", os.path.join(self.folder, "replies.json"), "--requests", self.requests_file]
        if tls:
            command.append("--tls")
        self.log = open(os.path.join(self.folder, "server.log"), "w")
        self.process = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT)
        self.port = self._wait_for_port()

    def _wait_for_port(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if os.path.exists(self.port_file):
                with open(self.port_file) as port:
                    return int(port.read())
            if self.process.poll() is not None:
                break
            time.sleep(0.02)
        raise RuntimeError("the local server did not start; see " + self.log.name)

    def _write_replies(self):
        partial = os.path.join(self.folder, "replies.json.part")
        with open(partial, "w") as out:
            json.dump(self.replies, out)
        os.replace(partial, os.path.join(self.folder, "replies.json"))

    def reply(self, path, status=200, body="", headers=(), stall=0, stall_after=-1):
        self.replies[path] = {"status": status, "body": body, "headers": [list(h) for h in headers],
                              "stall": stall, "stall_after": stall_after}
        self._write_replies()

    def url(self, path, host="127.0.0.1"):
        return "%s://%s:%d%s" % ("https" if self.tls else "http", host, self.port, path)

    def certificate(self):
        """The self-signed certificate of a TLS server, as PEM."""
        return os.path.join(self.folder, "cert.pem")

    def requests(self):
        with open(self.requests_file) as lines:
            return [json.loads(line) for line in lines if line.strip()]

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.log.close()
        subprocess.run(["rm", "-rf", self.folder])


def header(request, name):
    """The value of the first header of a recorded request with this name (any case)."""
    for key, value in request["headers"]:
        if key.lower() == name.lower():
            return value
    return None
