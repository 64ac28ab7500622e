// Reads the session file that Tarvik's debugger writes at its start:
// Tarvik/Debugger/session.json, {"port": N, "token": "<32 lowercase hex>"}.
// Kept apart from the editor's API so that tools and tests can use it too.
"use strict";

const fs = require("fs");
const path = require("path");

// The debugger listens on this address only.
const HOST = "127.0.0.1";
const LARGEST_FILE = 4096;

function sessionFile(gameFolder) {
  return path.join(gameFolder, "Tarvik", "Debugger", "session.json");
}

// The port and token of the running debugger in gameFolder; throws an Error
// whose message tells the author what to do.
function read(gameFolder) {
  if (typeof gameFolder !== "string" || gameFolder === "") {
    throw new Error("Set \"gameFolder\" in the Tarvik configuration to the game's folder (the one with Tarvik.asi).");
  }
  const file = sessionFile(gameFolder);
  let text;
  try {
    if (fs.statSync(file).size > LARGEST_FILE) throw new Error("too large");
    text = fs.readFileSync(file, "utf8");
  } catch (problem) {
    throw new Error(`No Tarvik debugger is running for ${gameFolder}: ${file} cannot be read. ` +
      "Set \"debugger\": true in Tarvik/Settings.json and start the game, or run tarvik-host --debug.");
  }
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch (problem) {
    throw new Error(`${file} is not JSON: restart the game or tarvik-host --debug to write it again.`);
  }
  const port = parsed && parsed.port;
  const token = parsed && parsed.token;
  if (!Number.isInteger(port) || port < 1 || port > 65535 || typeof token !== "string" || !/^[0-9a-f]{32}$/.test(token)) {
    throw new Error(`${file} holds no port and token: restart the game or tarvik-host --debug to write it again.`);
  }
  return { port, token };
}

function isNameList(value) {
  return Array.isArray(value) && value.every((name) => typeof name === "string" && name !== "");
}

module.exports = { HOST, read, isNameList, sessionFile };
