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

// The extension against a stand-in of VS Code's API: what it registers, the
// attach arguments it makes from session.json, the server it connects to.
function loadExtension() {
  const shown = [];
  const registered = {};
  const vscode = {
    window: { showErrorMessage: (text) => shown.push(text) },
    debug: {
      registerDebugConfigurationProvider: (type, provider) => { registered.provider = [type, provider]; return {}; },
      registerDebugAdapterDescriptorFactory: (type, factory) => { registered.factory = [type, factory]; return {}; },
    },
    DebugAdapterServer: class { constructor(port, host) { this.port = port; this.host = host; } },
  };
  const Module = require("module");
  const resolve = Module._resolveFilename;
  Module._resolveFilename = function (request, ...rest) {
    return request === "vscode" ? "vscode" : resolve.call(this, request, ...rest);
  };
  require.cache.vscode = { id: "vscode", filename: "vscode", loaded: true, exports: vscode };
  try {
    const extensionPath = require.resolve("../../editors/vscode/extension");
    delete require.cache[extensionPath];
    const extension = require(extensionPath);
    extension.activate({ subscriptions: [] });
  } finally {
    Module._resolveFilename = resolve;
    delete require.cache.vscode;
  }
  return { shown, registered };
}

test("the extension attaches with session.json's token and connects to its port", () => {
  const { shown, registered } = loadExtension();
  assert.strictEqual(registered.provider[0], "tarvik");
  assert.strictEqual(registered.factory[0], "tarvik");
  const provider = registered.provider[1];
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "tarvik-extension-"));
  try {
    const configuration = { type: "tarvik", request: "attach", name: "Attach", gameFolder: folder, scripts: ["a.lua"] };
    // No debugger running: the session does not start, and the author is told why.
    assert.strictEqual(provider.resolveDebugConfigurationWithSubstitutedVariables(undefined, { ...configuration }), undefined);
    assert.match(shown.pop(), /No Tarvik debugger is running/);

    fs.mkdirSync(path.join(folder, "Tarvik", "Debugger"), { recursive: true });
    fs.writeFileSync(session.sessionFile(folder), JSON.stringify({ port: 4712, token: TOKEN }));
    const resolved = provider.resolveDebugConfigurationWithSubstitutedVariables(undefined, { ...configuration });
    assert.strictEqual(resolved.token, TOKEN);
    assert.deepStrictEqual(resolved.scripts, ["a.lua"]);
    const server = registered.factory[1].createDebugAdapterDescriptor({ configuration: resolved });
    assert.deepStrictEqual([server.port, server.host], [4712, "127.0.0.1"]);

    const badScripts = provider.resolveDebugConfigurationWithSubstitutedVariables(undefined,
      { ...configuration, scripts: "a.lua" });
    assert.strictEqual(badScripts, undefined);
    assert.match(shown.pop(), /list of script file names/);
    assert.strictEqual(provider.resolveDebugConfigurationWithSubstitutedVariables(undefined,
      { ...configuration, request: "launch" }), undefined);
    assert.match(shown.pop(), /only attaches/);
    // F5 without a launch.json: an attach to the open folder.
    const fromNothing = provider.resolveDebugConfiguration({ uri: { fsPath: folder } }, {});
    assert.deepStrictEqual([fromNothing.type, fromNothing.request, fromNothing.gameFolder], ["tarvik", "attach", folder]);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
