// A debugging session as an editor holds one: breakpoints, stepping,
// variables, evaluation, pausing, reloading and leaving, against
// tarvik-host --debug over its socket.
"use strict";

const assert = require("assert");
const path = require("path");
const { test } = require("node:test");
const {
  Game, request, threadOf, topFrame, scopeVariables, variablesOf, sleep, options, WINDOWS, STEP_TIMEOUT,
} = require("./harness");
const S = require("./scripts");

// Runs body(game) in a fresh game folder; the host always ends.
async function withGame(body) {
  const game = new Game();
  try {
    await body(game);
  } catch (problem) {
    problem.message += `\n--- tarvik-host output ---\n${game.log.slice(-4000)}`;
    throw problem;
  } finally {
    await game.stop();
  }
}

async function evaluate(client, expression, frameId, context = "watch") {
  const response = await request(client.evaluateRequest({ expression, frameId, context }));
  return response.body.result;
}

// Waits for the next stop and returns { event, frame }.
async function stopped(connection, reason, ms) {
  const event = await connection.events.next("stopped", (body) => !reason || body.reason === reason, ms);
  const frame = await topFrame(connection.client, event.body.threadId);
  return { event, frame };
}

test("initialize tells what the debugger does, honestly", options(), () => withGame(async (game) => {
  game.script("ticker.lua", S.TICKER);
  const connection = await game.attach(await game.start());
  const capabilities = connection.capabilities;
  for (const capability of ["supportsConfigurationDoneRequest", "supportsConditionalBreakpoints",
    "supportsHitConditionalBreakpoints", "supportsLogPoints", "supportsEvaluateForHovers", "supportsSetVariable"]) {
    assert.strictEqual(capabilities[capability], true, capability);
  }
  assert.ok(!capabilities.supportsTerminateRequest, "no terminate");
  assert.ok(!capabilities.supportsRestartRequest, "no restart");
  const filters = (capabilities.exceptionBreakpointFilters || []).map((filter) => filter.filter);
  assert.deepStrictEqual(filters, ["errors"]);
}));

test("a breakpoint in OnTick stops with the frame's locals, upvalues and globals", options(), () => withGame(async (game) => {
  game.script("ticker.lua", S.TICKER);
  game.script("printer.lua", S.PRINTER);
  const connection = await game.debug({ "ticker.lua": [S.lineOf(S.TICKER, "blank")] });
  const { client } = connection;
  // A line without code: the breakpoint moves to the next one that has some.
  const [placed] = connection.verified["ticker.lua"];
  assert.strictEqual(placed.verified, true);
  assert.strictEqual(placed.line, S.lineOf(S.TICKER, "tick"));

  const { event, frame } = await stopped(connection, "breakpoint");
  const thread = await threadOf(client, "ticker.lua");
  assert.strictEqual(event.body.threadId, thread.id);
  assert.strictEqual(frame.line, S.lineOf(S.TICKER, "tick"));
  assert.strictEqual(frame.source.name, "ticker.lua");
  const expectedPath = game.scriptPath("ticker.lua");
  assert.strictEqual(WINDOWS ? frame.source.path.toLowerCase() : frame.source.path,
    WINDOWS ? expectedPath.toLowerCase() : expectedPath);

  const locals = await scopeVariables(client, frame.id, "Locals");
  const upvalues = await scopeVariables(client, frame.id, "Upvalues");
  assert.ok(locals.before && locals.info, `locals: ${Object.keys(locals)}`);
  assert.ok(upvalues.count && upvalues.label && upvalues.bump, `upvalues: ${Object.keys(upvalues)}`);
  // before = count was taken this frame, and nothing changed count since.
  assert.match(locals.before.value, /^\d+$/);
  assert.strictEqual(locals.before.value, upvalues.count.value);
  assert.match(upvalues.label.value, /ticker/);
  assert.strictEqual(upvalues.count.variablesReference, 0, "a number has nothing to expand");

  // A table is expanded when asked for, level by level.
  assert.ok(locals.info.variablesReference > 0, "a table can be expanded");
  const info = await variablesOf(client, locals.info.variablesReference);
  assert.match(info.name.value, /ticker/);
  const list = await variablesOf(client, info.list.variablesReference);
  assert.deepStrictEqual(Object.values(list).map((entry) => entry.value).sort(), ["10", "20", "30"]);

  // The script's globals: its own state's, with the plugin's modules in them.
  const scopes = await request(client.scopesRequest({ frameId: frame.id }));
  const globalsScope = scopes.body.scopes.find((scope) => scope.name === "Globals");
  assert.ok(globalsScope, "a Globals scope");
  const globals = await variablesOf(client, globalsScope.variablesReference, { start: 0, count: 100000 });
  assert.ok(globals.tarvik && globals.print, `globals: ${Object.keys(globals).slice(0, 20)}`);

  // The other script is no thread that stopped.
  const threads = await request(client.threadsRequest());
  assert.deepStrictEqual(threads.body.threads.map((entry) => entry.name).sort(), ["printer.lua", "ticker.lua"]);
  const sources = await request(client.send("loadedSources", {}));
  assert.ok(sources.body.sources.some((source) => source.name === "ticker.lua"));

  // On Windows the same file by either slash and any letter case: the new
  // breakpoints replace the old ones.
  if (WINDOWS) {
    const otherSpelling = expectedPath.replace(/\\/g, "/").toUpperCase();
    const beforeLine = S.lineOf(S.TICKER, "tick") - 4;
    const replaced = await request(client.setBreakpointsRequest({ source: { path: otherSpelling },
      breakpoints: [{ line: beforeLine }] }));
    assert.strictEqual(replaced.body.breakpoints[0].verified, true);
    for (let round = 0; round < 2; round += 1) {
      await request(client.continueRequest({ threadId: thread.id }));
      const again = await stopped(connection, "breakpoint");
      assert.strictEqual(again.frame.line, beforeLine, "only the new breakpoint stops");
    }
  }
}));

test("conditions, hit counts and log points", options({ linuxOnly: true }), async (t) => {
  const loopLine = S.lineOf(S.LOOP, "loop");
  const cases = [
    { name: "a condition stops only where it holds", breakpoint: { line: loopLine, condition: "i == 7" }, i: "7" },
    { name: "a hit count stops at that hit", breakpoint: { line: loopLine, hitCondition: "4" }, i: "4" },
  ];
  for (const entry of cases) {
    await t.test(entry.name, () => withGame(async (game) => {
      game.script("loop.lua", S.LOOP);
      const connection = await game.debug({ "loop.lua": [entry.breakpoint] });
      const { frame } = await stopped(connection, "breakpoint");
      assert.strictEqual(frame.line, loopLine);
      assert.strictEqual(await evaluate(connection.client, "i", frame.id), entry.i);
    }));
  }
  await t.test("a log point prints and does not stop", () => withGame(async (game) => {
    game.script("loop.lua", S.LOOP);
    const connection = await game.debug({ "loop.lua": [{ line: loopLine, logMessage: "at {i} k is {i * 2}" }] });
    const output = await connection.events.output("at 9 k is 18", "console");
    assert.match(output.body.output, /at 9 k is 18/);
    await sleep(300);
    assert.deepStrictEqual(connection.events.take("stopped"), [], "a log point never stops");
  }));
});

test("step over a native call", options(), () => withGame(async (game) => {
  game.script("stepper.lua", S.STEPPER);
  game.write(path.join("Tarvik", "Libs", "helper.lua"), S.HELPER);
  const connection = await game.debug({ "stepper.lua": [S.lineOf(S.STEPPER, "native")] });
  const first = await stopped(connection, "breakpoint");
  assert.strictEqual(first.frame.line, S.lineOf(S.STEPPER, "native"));
  for (const step of ["nextRequest", "stepInRequest"]) {
    await request(connection.client[step]({ threadId: first.event.body.threadId }));
    const over = await stopped(connection);
    assert.strictEqual(over.event.body.reason, "step", `${step} stops as a step, in the same frame`);
    assert.strictEqual(over.frame.line, S.lineOf(S.STEPPER, "call"), `${step} goes over the native call`);
    if (step === "nextRequest") {
      // Back to the native line for the step in: the next frame's stop there.
      await request(connection.client.continueRequest({ threadId: first.event.body.threadId }));
      await stopped(connection, "breakpoint");
    }
  }
}));

test("step into a required module and out again", options(), () => withGame(async (game) => {
  game.script("stepper.lua", S.STEPPER);
  game.write(path.join("Tarvik", "Libs", "helper.lua"), S.HELPER);
  const connection = await game.debug({ "stepper.lua": [S.lineOf(S.STEPPER, "call")] });
  const { client } = connection;
  const first = await stopped(connection, "breakpoint");
  const threadId = first.event.body.threadId;
  assert.strictEqual(first.frame.line, S.lineOf(S.STEPPER, "call"));

  await request(client.stepInRequest({ threadId }));
  const into = await stopped(connection, "step");
  assert.strictEqual(into.frame.source.name, "helper.lua");
  assert.strictEqual(into.frame.source.path, game.modulePath("helper.lua"));
  assert.strictEqual(into.frame.line, S.lineOf(S.HELPER, "double"));
  const stack = await request(client.stackTraceRequest({ threadId }));
  assert.ok(stack.body.stackFrames.length >= 2, "the module's frame above OnTick's");
  assert.strictEqual(stack.body.stackFrames[1].source.name, "stepper.lua");
  assert.strictEqual(stack.body.stackFrames[1].line, S.lineOf(S.STEPPER, "call"));
  assert.strictEqual(await evaluate(client, "x", into.frame.id), "3");

  await request(client.stepOutRequest({ threadId }));
  let after = await stopped(connection, "step");
  assert.strictEqual(after.frame.source.name, "stepper.lua");
  assert.ok([S.lineOf(S.STEPPER, "call"), S.lineOf(S.STEPPER, "after")].includes(after.frame.line),
    `stepOut returns to OnTick, not line ${after.frame.line}`);
  // Back on the calling line, the assignment still to finish: one more step.
  if (after.frame.line === S.lineOf(S.STEPPER, "call")) {
    await request(client.nextRequest({ threadId }));
    after = await stopped(connection, "step");
  }
  assert.strictEqual(after.frame.line, S.lineOf(S.STEPPER, "after"));
  assert.strictEqual(await evaluate(client, "d", after.frame.id), "6");
}));

test("an error stops the script before it is disabled", options(), () => withGame(async (game) => {
  game.script("failing.lua", S.FAILING);
  const connection = await game.debug({}, { exceptions: ["errors"] });
  game.write(path.join("Tarvik", "fail-now"), "");
  const { event } = await stopped(connection, "exception");
  const text = `${event.body.text || ""} ${event.body.description || ""}`;
  assert.match(text, /attempt to index/);
  // The first frame with a source is the line that failed (C frames above it are named).
  const stack = await request(connection.client.stackTraceRequest({ threadId: event.body.threadId }));
  const failed = stack.body.stackFrames.find((entry) => entry.source && entry.source.path);
  assert.ok(failed, JSON.stringify(stack.body.stackFrames));
  assert.strictEqual(failed.line, S.lineOf(S.FAILING, "boom"), JSON.stringify(stack.body.stackFrames));
  assert.strictEqual(failed.name, "OnTick", "the callback's frame is named after the callback");
  // The state is alive where it failed.
  assert.match(await evaluate(connection.client, "frames", failed.id), /^[1-9]\d*$/);
  assert.strictEqual(await evaluate(connection.client, "missing", failed.id), "nil");
  await request(connection.client.continueRequest({ threadId: event.body.threadId }));
  const error = await connection.events.output("attempt to index", "stderr");
  assert.match(error.body.output, /failing\.lua/);
  await sleep(300);
  assert.deepStrictEqual(connection.events.take("stopped"), [], "a disabled script does not stop again");
}));

// Stopped at ticker.lua's bump(2), debugging that script alone.
async function stoppedInTicker(game) {
  game.script("ticker.lua", S.TICKER);
  const connection = await game.debug({ "ticker.lua": [S.lineOf(S.TICKER, "tick")] }, { attach: { scripts: ["ticker.lua"] } });
  const { event, frame } = await stopped(connection, "breakpoint");
  return { connection, client: connection.client, threadId: event.body.threadId, frame };
}

test("evaluate in a frame, for watches and hovers", options(), () => withGame(async (game) => {
  const { client, frame } = await stoppedInTicker(game);
  assert.strictEqual(await evaluate(client, "before + 1", frame.id, "watch"),
    String(Number(await evaluate(client, "count", frame.id, "hover")) + 1));
  assert.strictEqual(await evaluate(client, "#info.list", frame.id, "watch"), "3");
  // An expression that fails is a failed request, with Lua's message.
  await assert.rejects(request(client.evaluateRequest({ expression: "nil + 1", frameId: frame.id, context: "watch" })),
    /arithmetic/);
}));

test("the console may change the script, a watch or a hover may not; without a frame, the script's state",
  options(), () => withGame(async (game) => {
    const { client, frame } = await stoppedInTicker(game);
    await request(client.evaluateRequest({ expression: "repl_mark = 42", frameId: frame.id, context: "repl" }));
    assert.strictEqual(await evaluate(client, "repl_mark", frame.id), "42");
    for (const context of ["watch", "hover"]) {
      await client.evaluateRequest({ expression: "watch_mark = 1", frameId: frame.id, context }).catch(() => null);
    }
    assert.strictEqual(await evaluate(client, "watch_mark", frame.id), "nil");
    assert.strictEqual(await evaluate(client, "repl_mark + 1", undefined, "repl"), "43");
  }));

test("setVariable changes a local and an upvalue", options(), () => withGame(async (game) => {
  const { connection, client, threadId, frame } = await stoppedInTicker(game);
  const scopes = await request(client.scopesRequest({ frameId: frame.id }));
  const reference = (name) => scopes.body.scopes.find((scope) => scope.name === name).variablesReference;
  const set = await request(client.setVariableRequest({ variablesReference: reference("Locals"), name: "before", value: "41" }));
  assert.strictEqual(set.body.value, "41");
  assert.strictEqual(await evaluate(client, "before", frame.id), "41");
  await request(client.setVariableRequest({ variablesReference: reference("Upvalues"), name: "count", value: "1000" }));
  await request(client.continueRequest({ threadId }));
  const next = await stopped(connection, "breakpoint");
  // bump(2) ran once with count at 1000; the next frame read 1002.
  assert.strictEqual(await evaluate(client, "before", next.frame.id), "1002");
}));

test("pause and continue a script that lives in a looping thread; the others tick on", options(), () => withGame(async (game) => {
  game.script("spinner.lua", S.SPINNER);
  game.script("watcher.lua", S.WATCHER);
  const connection = await game.debug({}, { settings: { script_time_limit_ms: 1000 } });
  const { client } = connection;
  const spinner = await threadOf(client, "spinner.lua");
  await sleep(200);
  await request(client.pauseRequest({ threadId: spinner.id }));
  const { event, frame } = await stopped(connection, "pause");
  // Stopped in the script's thread: the script's own id, or the coroutine's while it is paused.
  const threads = (await request(client.threadsRequest())).body.threads;
  assert.ok(threads.some((entry) => entry.id === event.body.threadId), JSON.stringify(threads));
  assert.strictEqual(frame.source.name, "spinner.lua");

  // Paused: its thread waits, the watcher ticks every frame, and its export
  // fails at once. Longer than the hang guard's limit, which must not count it.
  const spinsThen = await evaluate(client, "spins", frame.id);
  connection.events.take("output");
  await sleep(1500);
  assert.strictEqual(await evaluate(client, "spins", frame.id), spinsThen);
  const lines = connection.events.take("output").map((output) => output.body.output)
    .filter((text) => text.includes("watcher frame"));
  const frames = lines.map((text) => Number(/watcher frame (\d+)/.exec(text)[1]));
  assert.ok(frames.length >= 30, `the watcher ticked ${frames.length} times in 1.5 s`);
  frames.forEach((number, index) => index === 0 || assert.strictEqual(number, frames[index - 1] + 1, "every frame"));
  assert.ok(lines.every((text) => / false .*spinner\.lua is paused in the debugger/.test(text)), lines[0]);

  // Continued, it spins on from where it stopped: not disabled by the hang
  // guard, which did not count the paused time.
  await request(client.continueRequest({ threadId: event.body.threadId }));
  const later = await connection.events.output(" true ", "stdout");
  const spinsNow = Number(/ true (\d+)/.exec(later.body.output)[1]);
  assert.ok(spinsNow >= Number(spinsThen), `spinning again: ${spinsThen} then ${later.body.output}`);
  const more = await connection.events.output(` true ${spinsNow + 5}`, "stdout");
  assert.ok(more);
}));

test("a script reloaded on save keeps its breakpoints", options(), () => withGame(async (game) => {
  const first = S.versioned(1);
  game.script("versioned.lua", first);
  const connection = await game.debug({ "versioned.lua": [S.lineOf(first, "reached")] },
    { settings: { reload_on_change: true } });
  await sleep(1200);
  assert.deepStrictEqual(connection.events.take("stopped"), [], "the first version never reaches the line");
  game.script("versioned.lua", S.versioned(2));
  const { frame } = await stopped(connection, "breakpoint", STEP_TIMEOUT + 3000);
  assert.strictEqual(frame.line, S.lineOf(first, "reached"));
  assert.strictEqual(await evaluate(connection.client, "version", frame.id), "2");
  assert.ok(connection.events.take("thread").length >= 1, "the reload is told as thread events");
}));

test("leaving the session lets every script go on, with no breakpoint left", options(), async (t) => {
  const leavings = [
    // As editors do: the disconnect request, then the connection closes.
    { name: "disconnect", leave: async (client) => { await request(client.disconnectRequest({})); client.stopAdapter(); } },
    { name: "the connection closing", leave: async (client) => client.stopAdapter() },
  ];
  for (const leaving of leavings) {
    await t.test(leaving.name, () => withGame(async (game) => {
      game.script("counter.lua", S.COUNTER);
      const found = await game.start();
      const connection = await game.attach(found);
      const line = S.lineOf(S.COUNTER, "count");
      await request(connection.client.setBreakpointsRequest({ source: { path: game.scriptPath("counter.lua") },
        breakpoints: [{ line }] }));
      await request(connection.client.configurationDoneRequest());
      await stopped(connection, "breakpoint");
      const paused = await game.counter();
      await leaving.leave(connection.client);
      game.client = null;
      await sleep(500);
      const counted = await game.counter();
      assert.ok(counted > paused + 5, `counting again after leaving: ${paused} then ${counted}`);

      // A new client finds no breakpoint of the old one.
      const again = await game.attach(found);
      await request(again.client.configurationDoneRequest());
      await sleep(500);
      assert.deepStrictEqual(again.events.take("stopped"), []);
    }));
  }
});

test("a breakpoint in a loop already compiled is hit", options({ linuxOnly: true }), () => withGame(async (game) => {
  game.script("hot.lua", S.HOT_LOOP);
  const connection = await game.debug({});
  await sleep(1000);
  await request(connection.client.setBreakpointsRequest({ source: { path: game.scriptPath("hot.lua") },
    breakpoints: [{ line: S.lineOf(S.HOT_LOOP, "hot") }] }));
  const { frame } = await stopped(connection, "breakpoint", 2000);
  assert.strictEqual(frame.line, S.lineOf(S.HOT_LOOP, "hot"));
}));

test("stopped reaches the client within 50 ms of the line", options({ linuxOnly: true }), (t) => withGame(async (game) => {
  game.script("clocked.lua", S.CLOCKED);
  const connection = await game.debug({});
  const arrivals = [];
  for (let attempt = 0; attempt < 5; attempt += 1) {
    await request(connection.client.setBreakpointsRequest({ source: { path: game.scriptPath("clocked.lua") },
      breakpoints: [{ line: S.lineOf(S.CLOCKED, "mark") }] }));
    const { event, frame } = await stopped(connection, "breakpoint");
    const arrived = event.arrived;
    const reached = Number(await evaluate(connection.client, "reached", frame.id));
    arrivals.push(arrived - reached);
    await request(connection.client.setBreakpointsRequest({ source: { path: game.scriptPath("clocked.lua") },
      breakpoints: [] }));
    await request(connection.client.continueRequest({ threadId: event.body.threadId }));
  }
  t.diagnostic(`stopped arrived ${arrivals.map((ms) => ms.toFixed(1)).join(", ")} ms after the line`);
  const worst = Math.max(...arrivals);
  assert.ok(worst < 50, `stopped arrived ${arrivals.map((ms) => ms.toFixed(1)).join(", ")} ms after the line`);
}));

test("the session ends with terminated when the host shuts down, within a second",
  options(), () => withGame(async (game) => {
  game.script("counter.lua", S.COUNTER);
  const connection = await game.debug({ "counter.lua": [S.lineOf(S.COUNTER, "count")] }, { frames: WINDOWS ? 600 : 240 });
  await stopped(connection, "breakpoint");
  // Paused while the frames run out: the host ends anyway.
  const terminated = await connection.events.next("terminated", () => true, STEP_TIMEOUT + 10000);
  const ended = Date.now();
  assert.ok(terminated);
  const code = await game.exited;
  assert.ok(Date.now() - ended < 1000, "the host ended within a second of telling the client");
  assert.strictEqual(code, 0, game.log.slice(-2000));
}));
