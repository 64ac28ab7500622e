// The editor extension's reading of Tarvik/Debugger/session.json, and what
// its manifest declares to VS Code.
"use strict";

const assert = require("assert");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { test } = require("node:test");
const session = require("../../editors/vscode/session");
const manifest = require("../../editors/vscode/package.json");

const TOKEN = "0123456789abcdef0123456789abcdef";

test("session.json gives the port and token, or a message that says what to do", () => {
  const cases = [
    { name: "a good file", text: JSON.stringify({ port: 4711, token: TOKEN }), port: 4711 },
    { name: "no file", text: null, problem: /No Tarvik debugger is running.*"debugger": true.*tarvik-host --debug/ },
    { name: "not JSON", text: "{port", problem: /is not JSON/ },
    { name: "a port out of range", text: JSON.stringify({ port: 70000, token: TOKEN }), problem: /holds no port and token/ },
    { name: "a port as text", text: JSON.stringify({ port: "4711", token: TOKEN }), problem: /holds no port and token/ },
    { name: "a short token", text: JSON.stringify({ port: 4711, token: "abc" }), problem: /holds no port and token/ },
    { name: "an upper-case token", text: JSON.stringify({ port: 4711, token: TOKEN.toUpperCase() }),
      problem: /holds no port and token/ },
    { name: "null", text: "null", problem: /holds no port and token/ },
    { name: "a huge file", text: " ".repeat(10000), problem: /No Tarvik debugger is running/ },
  ];
  for (const entry of cases) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "tarvik-session-"));
    try {
      if (entry.text !== null) {
        fs.mkdirSync(path.join(folder, "Tarvik", "Debugger"), { recursive: true });
        fs.writeFileSync(session.sessionFile(folder), entry.text);
      }
      if (entry.problem) {
        assert.throws(() => session.read(folder), entry.problem, entry.name);
      } else {
        assert.deepStrictEqual(session.read(folder), { port: entry.port, token: TOKEN }, entry.name);
      }
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  }
  assert.throws(() => session.read(""), /Set "gameFolder"/);
});

test("the manifest declares the tarvik debugger with an attach configuration", () => {
  const [debuggerEntry] = manifest.contributes.debuggers;
  assert.strictEqual(debuggerEntry.type, "tarvik");
  assert.deepStrictEqual(debuggerEntry.configurationAttributes.attach.required, ["gameFolder"]);
  assert.ok(manifest.activationEvents.includes("onDebugResolve:tarvik"));
  const snippet = debuggerEntry.configurationSnippets[0].body;
  assert.deepStrictEqual([snippet.type, snippet.request], ["tarvik", "attach"]);
  // The launch.json the extension ships is the same configuration, comments aside.
  const shipped = fs.readFileSync(path.join(__dirname, "..", "..", "editors", "vscode", "launch.json"), "utf8");
  const parsed = JSON.parse(shipped.replace(/^\s*\/\/.*$/gm, ""));
  assert.deepStrictEqual(parsed.configurations.map((entry) => [entry.type, entry.request, typeof entry.gameFolder]),
    [["tarvik", "attach", "string"]]);
});
