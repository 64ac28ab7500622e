// Tarvik's debugger for VS Code. The debugger itself runs inside the game (or
// tarvik-host --debug) and speaks the Debug Adapter Protocol on a local port;
// this extension only finds that port and the session's token in
// <game folder>/Tarvik/Debugger/session.json, and connects VS Code to it.
"use strict";

const vscode = require("vscode");
const session = require("./session");

// Fills in what the attach configuration needs and reports, in words, what
// is missing: a game folder, a running game with the debugger on.
class TarvikConfigurationProvider {
  resolveDebugConfiguration(folder, configuration) {
    if (!configuration.type && !configuration.request) {
      configuration.type = "tarvik";
      configuration.request = "attach";
      configuration.name = "Attach to Tarvik";
    }
    if (!configuration.gameFolder && folder) configuration.gameFolder = folder.uri.fsPath;
    return configuration;
  }

  resolveDebugConfigurationWithSubstitutedVariables(folder, configuration) {
    if (configuration.request !== "attach") {
      return showProblem("Tarvik's debugger only attaches to a running game: use \"request\": \"attach\".");
    }
    let found;
    try {
      found = session.read(configuration.gameFolder);
    } catch (problem) {
      return showProblem(problem.message);
    }
    configuration.token = found.token;
    configuration.tarvikPort = found.port;
    if (configuration.scripts !== undefined && !session.isNameList(configuration.scripts)) {
      return showProblem("\"scripts\" in the Tarvik configuration must be a list of script file names.");
    }
    return configuration;
  }
}

// Connects to the port that the resolved configuration carries.
class TarvikAdapterFactory {
  createDebugAdapterDescriptor(debugSession) {
    return new vscode.DebugAdapterServer(debugSession.configuration.tarvikPort, session.HOST);
  }
}

function showProblem(text) {
  vscode.window.showErrorMessage(text);
  // undefined stops the start of the session; VS Code shows nothing more.
  return undefined;
}

function activate(context) {
  context.subscriptions.push(
    vscode.debug.registerDebugConfigurationProvider("tarvik", new TarvikConfigurationProvider()),
    vscode.debug.registerDebugAdapterDescriptorFactory("tarvik", new TarvikAdapterFactory()));
}

function deactivate() {}

module.exports = { activate, deactivate };
