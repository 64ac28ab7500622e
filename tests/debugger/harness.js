// The debugger's tests run tarvik-host --debug in a fresh game folder and
// drive it over its socket with DebugClient from
// @vscode/debugadapter-testsupport, a client we did not write.
//
// Environment (tests/CMakeLists.txt sets it):
//   TARVIK_RUNNER, TARVIK_PLUGIN   the Linux runner and plugin, or
//   TARVIK_WINDOWS_BIN             the Windows build's bin folder, run under Wine
//   TARVIK_NATIVES                 the native database the game folders get
"use strict";

const assert = require("assert");
const child = require("child_process");
const fs = require("fs");
const net = require("net");
const os = require("os");
const path = require("path");
const { DebugClient } = require("@vscode/debugadapter-testsupport");
const session = require("../../editors/vscode/session");

const WINDOWS_BIN = process.env.TARVIK_WINDOWS_BIN || "";
const WINDOWS = WINDOWS_BIN !== "";
// Waits that a working debugger meets at once; Wine starts slower.
const STEP_TIMEOUT = WINDOWS ? 20000 : 5000;
const START_TIMEOUT = WINDOWS ? 60000 : 10000;

function linuxToWindows(file) {
  return "Z:" + file.replace(/\//g, "\\");
}

// Rejects with `what` when promise has not settled within ms.
function within(ms, what, promise) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: nothing within ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// A port nobody listens on now, for debugger_port.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Every event of a connection, kept in order, so that a test can wait for one
// that came before it asked (DebugClient's own waitForEvent misses those).
class EventLog {
  constructor(client) {
    this.events = [];
    this.waiters = [];
    const dispatch = client.dispatch.bind(client);
    client.dispatch = (body) => {
      const message = JSON.parse(body);
      message.arrived = Date.now();
      if (message.type === "event") this.add(message);
      dispatch(body);
    };
  }

  add(event) {
    const waiter = this.waiters.find((candidate) => candidate.matches(event));
    if (waiter) {
      this.waiters.splice(this.waiters.indexOf(waiter), 1);
      waiter.resolve(event);
      return;
    }
    this.events.push(event);
  }

  // The first unclaimed event of this type for which test(body) holds.
  next(type, test = () => true, ms = STEP_TIMEOUT) {
    const matches = (event) => event.event === type && test(event.body || {});
    const index = this.events.findIndex(matches);
    if (index >= 0) return Promise.resolve(this.events.splice(index, 1)[0]);
    return within(ms, `event '${type}'`, new Promise((resolve) => this.waiters.push({ matches, resolve })));
  }

  // Unclaimed events of this type so far, claimed now.
  take(type) {
    const taken = this.events.filter((event) => event.event === type);
    this.events = this.events.filter((event) => event.event !== type);
    return taken;
  }

  // Output events (print, errors, log points) whose text holds `text`.
  output(text, category, ms) {
    return this.next("output", (body) => body.output.includes(text) && (!category || body.category === category), ms);
  }
}

// A temporary game folder with scripts, and tarvik-host --debug running in it.
class Game {
  constructor() {
    this.root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "tarvik-debug-")));
    this.settings = {};
    this.log = "";
    this.host = null;
    this.client = null;
    fs.mkdirSync(path.join(this.root, "Tarvik", "Scripts"), { recursive: true });
    fs.copyFileSync(process.env.TARVIK_NATIVES, path.join(this.root, "Tarvik", "Natives.json"));
  }

  write(relative, text) {
    const file = path.join(this.root, relative);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
  }

  script(name, code) {
    this.write(path.join("Tarvik", "Scripts", name), code);
  }

  // A script's path as the debugger names it: absolute, as the platform writes it.
  scriptPath(name) {
    const file = path.join(this.root, "Tarvik", "Scripts", name);
    return WINDOWS ? linuxToWindows(file) : file;
  }

  // A module's path in Tarvik/Libs/, as the debugger names it.
  modulePath(name) {
    const file = path.join(this.root, "Tarvik", "Libs", name);
    return WINDOWS ? linuxToWindows(file) : file;
  }

  // Starts tarvik-host --debug; resolves with session.json's port and token.
  async start({ frames = 3600, settings = {}, extra = [] } = {}) {
    this.port = await freePort();
    this.write(path.join("Tarvik", "Settings.json"), JSON.stringify({ debugger_port: this.port, ...settings }));
    const command = WINDOWS
      ? ["wine", [path.join(WINDOWS_BIN, "tarvik-host.exe"), "--plugin", linuxToWindows(path.join(WINDOWS_BIN, "Tarvik.asi"))]]
      : [process.env.TARVIK_RUNNER, ["--plugin", process.env.TARVIK_PLUGIN]];
    const environment = { ...process.env };
    if (WINDOWS) {
      Object.assign(environment, {
        WINEPREFIX: path.join(path.dirname(WINDOWS_BIN), "wine-prefix"), WINEDEBUG: "-all",
        WINEDLLOVERRIDES: "mscoree,mshtml=", DISPLAY: "", WAYLAND_DISPLAY: "",
      });
    }
    this.host = child.spawn(command[0], [...command[1], "--debug", "--frames", String(frames), ...extra],
      { cwd: this.root, env: environment, stdio: ["ignore", "pipe", "pipe"] });
    this.exited = new Promise((resolve) => this.host.on("exit", (code, signal) => resolve(code === null ? signal : code)));
    for (const stream of [this.host.stdout, this.host.stderr]) stream.on("data", (data) => { this.log += data; });
    return this.waitForSession();
  }

  async waitForSession() {
    const deadline = Date.now() + START_TIMEOUT;
    let running = true;
    this.exited.then(() => { running = false; });
    for (;;) {
      try {
        const found = session.read(this.root);
        if (found.port === this.port) return found;
      } catch (problem) {
        // not written yet
      }
      if (!running) throw new Error(`tarvik-host ended without a session file:\n${this.log}`);
      if (Date.now() > deadline) throw new Error(`no session file within ${START_TIMEOUT} ms:\n${this.log}`);
      await sleep(20);
    }
  }

  // Connects a DebugClient, sends initialize and attach with the session's
  // token; resolves with { client, events, capabilities } after 'initialized'.
  async attach(found, attachArguments = {}) {
    const client = new DebugClient("node", "unused", "tarvik");
    const events = new EventLog(client);
    await within(STEP_TIMEOUT, "connect", client.start(found.port));
    this.client = client;
    const initialized = await within(STEP_TIMEOUT, "initialize", client.initializeRequest());
    await within(STEP_TIMEOUT, "attach", client.attachRequest({ token: found.token, ...attachArguments }));
    await events.next("initialized");
    return { client, events, capabilities: initialized.body || {} };
  }

  // Start, attach, set breakpoints by script name, configurationDone.
  async debug(breakpoints = {}, options = {}) {
    const found = await this.start(options);
    const connection = await this.attach(found, options.attach);
    connection.verified = {};
    for (const [name, lines] of Object.entries(breakpoints)) {
      const response = await request(connection.client.setBreakpointsRequest({
        source: { path: this.scriptPath(name) },
        breakpoints: lines.map((line) => (typeof line === "number" ? { line } : line)),
      }));
      connection.verified[name] = response.body.breakpoints;
    }
    if (options.exceptions) {
      await request(connection.client.setExceptionBreakpointsRequest({ filters: options.exceptions }));
    }
    await request(connection.client.configurationDoneRequest());
    return connection;
  }

  async stop() {
    if (this.client) {
      this.client.stopAdapter();
      this.client = null;
    }
    if (this.host && this.host.exitCode === null && this.host.signalCode === null) {
      this.host.kill("SIGKILL");
      await this.exited;
    }
    fs.rmSync(this.root, { recursive: true, force: true });
  }

  // The frame count that the COUNTER script writes every frame; a read
  // between its truncating and its writing finds the file empty, and tries again.
  async counter() {
    const file = path.join(this.root, "Tarvik", "counter.txt");
    for (let attempt = 0; attempt < 100; attempt += 1) {
      const text = fs.existsSync(file) ? fs.readFileSync(file, "utf8") : "";
      if (text !== "") return Number(text);
      await sleep(5);
    }
    throw new Error("counter.txt stays empty: the counting script does not run");
  }

  // How often a line appears in the host's output so far.
  count(text) {
    return this.log.split(text).length - 1;
  }
}

function request(promise, what = "request") {
  return within(STEP_TIMEOUT, what, promise);
}

// The thread of the script named `name`.
async function threadOf(client, name) {
  const response = await request(client.threadsRequest());
  const thread = response.body.threads.find((candidate) => candidate.name === name);
  assert.ok(thread, `no thread ${name} in ${JSON.stringify(response.body.threads)}`);
  return thread;
}

// The top frame of a stopped thread.
async function topFrame(client, threadId) {
  const response = await request(client.stackTraceRequest({ threadId }));
  assert.ok(response.body.stackFrames.length > 0, "a stopped thread has frames");
  return response.body.stackFrames[0];
}

// name -> variable of one scope ("Locals", "Upvalues", "Globals") of a frame.
async function scopeVariables(client, frameId, scopeName) {
  const scopes = await request(client.scopesRequest({ frameId }));
  const scope = scopes.body.scopes.find((candidate) => candidate.name === scopeName);
  assert.ok(scope, `no scope ${scopeName} in ${JSON.stringify(scopes.body.scopes)}`);
  return variablesOf(client, scope.variablesReference);
}

async function variablesOf(client, variablesReference, extra = {}) {
  const response = await request(client.variablesRequest({ variablesReference, ...extra }));
  const named = {};
  for (const variable of response.body.variables) named[variable.name] = variable;
  return named;
}

// Tests that run only against the Linux build carry { linuxOnly: true }.
function options(extra = {}) {
  const { linuxOnly, ...rest } = extra;
  if (linuxOnly && WINDOWS) return { ...rest, skip: "Linux build only: the main paths run under Wine" };
  return rest;
}

module.exports = {
  Game, EventLog, request, threadOf, topFrame, scopeVariables, variablesOf, within, sleep, options,
  WINDOWS, STEP_TIMEOUT,
};
