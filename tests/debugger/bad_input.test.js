// What the debugger's port gets from anyone on the machine: every connection
// that does not start with initialize and attach with the session's token,
// or that sends what no client sends, is closed with one WARNING, and the
// game goes on; a proper client can still attach afterwards.
"use strict";

const assert = require("assert");
const net = require("net");
const { test } = require("node:test");
const { Game, request, within, sleep, options, STEP_TIMEOUT } = require("./harness");
const S = require("./scripts");

function frame(message) {
  const body = Buffer.from(JSON.stringify(message), "utf8");
  return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`, "ascii"), body]);
}

const INITIALIZE = frame({ seq: 1, type: "request", command: "initialize", arguments: { adapterID: "tarvik" } });

// Connects, writes each of `chunks`, and resolves with what came back once the
// server closed the connection.
function closedAfter(port, chunks) {
  return within(STEP_TIMEOUT, "the server closing the connection", new Promise((resolve, reject) => {
    const socket = net.createConnection(port, "127.0.0.1");
    let received = Buffer.alloc(0);
    socket.on("data", (data) => { received = Buffer.concat([received, data]); });
    socket.on("error", () => {}); // a reset is a close too
    socket.on("close", () => resolve(received.toString("utf8")));
    socket.on("connect", () => {
      for (const chunk of chunks) socket.write(typeof chunk === "function" ? chunk() : chunk);
    });
    socket.setTimeout(STEP_TIMEOUT, () => reject(new Error("the connection stayed open")));
  }));
}

const BAD_CONNECTIONS = [
  { name: "an HTTP request", chunks: ["GET /session.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"] },
  { name: "bytes that are no DAP header", chunks: [Buffer.from([0, 255, 1, 254, 13, 10, 13, 10, 7])] },
  { name: "a Content-Length over 16 MB", chunks: ["Content-Length: 16777217\r\n\r\n{"] },
  { name: "a Content-Length that is no number", chunks: ["Content-Length: -5\r\n\r\n{}"] },
  { name: "a header over 64 KB", chunks: [`Content-Length: 2\r\nX-Padding: ${"a".repeat(70 * 1024)}`] },
  { name: "a body that is not JSON", chunks: ["Content-Length: 9\r\n\r\nnot json!"] },
  { name: "a request before initialize", chunks: [frame({ seq: 1, type: "request", command: "threads" })] },
  { name: "attach with a wrong token", token: "0".repeat(32) },
  { name: "attach with a token of another type", token: 12345 },
  { name: "attach without a token", token: undefined },
  { name: "fields of the wrong type",
    chunks: [frame({ seq: "one", type: "request", command: ["initialize"], arguments: 7 })] },
];

test("bad connections are closed and the game goes on", options(), () => (async () => {
  const game = new Game();
  try {
    game.script("counter.lua", S.COUNTER);
    const found = await game.start();
    const framesBefore = await game.counter();
    for (const bad of BAD_CONNECTIONS) {
      const chunks = bad.chunks || [INITIALIZE,
        frame({ seq: 2, type: "request", command: "attach", arguments: bad.token === undefined ? {} : { token: bad.token } })];
      const reply = await closedAfter(found.port, chunks).catch((problem) => {
        throw new Error(`${bad.name}: ${problem.message}`);
      });
      assert.ok(!/"command":"attach","success":true/.test(reply.replace(/\s/g, "")), `${bad.name} was let in: ${reply}`);
    }

    // The frames went on, and a good client gets in after them all.
    await sleep(200);
    const framesAfter = await game.counter();
    assert.ok(framesAfter > framesBefore + 5, `the frames went on: ${framesBefore} then ${framesAfter}`);
    const connection = await game.attach(found);
    await request(connection.client.configurationDoneRequest());

    // A second client while one is attached is turned away.
    await closedAfter(found.port, [INITIALIZE,
      frame({ seq: 2, type: "request", command: "attach", arguments: { token: found.token } })]);
    const still = await request(connection.client.threadsRequest());
    assert.ok(still.body.threads.some((thread) => thread.name === "counter.lua"), "the first client keeps its session");

    await sleep(200);
    const warnings = game.log.split("\n").filter((line) => line.includes("WARNING"));
    assert.ok(warnings.length >= BAD_CONNECTIONS.length + 1,
      `one WARNING per closed connection, ${warnings.length} seen:\n${warnings.join("\n")}`);
  } catch (problem) {
    problem.message += `\n--- tarvik-host output ---\n${game.log.slice(-4000)}`;
    throw problem;
  } finally {
    await game.stop();
  }
})());
