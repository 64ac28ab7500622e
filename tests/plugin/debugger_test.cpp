// The debugger's server in a whole game run: tarvik-host --debug, a real
// socket on 127.0.0.1, and what a client sees; bad input only ever closes
// the connection, with one warning, and the game goes on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "dap_client.h"
#include "game_folder.h"

namespace {

using json = nlohmann::json;

// A port nothing listens on now, for the run's Settings.json.
int FreePort() {
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0 from the zero initialisation, so bind lets the kernel choose an unused
  // port on the loopback address.
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  // getsockname writes the chosen port back into address. size goes both ways, so it must hold the
  // structure's size before the call.
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  // The number outlives the socket: from here nothing holds the port, so the run's server, or a
  // test's own socket, can bind it.
  close(probe);
  return ntohs(address.sin_port);
}

// Runs tarvik-host --debug for frames real-time frames on a thread of its own.
class DebugRun {
 public:
  // The thread keeps this and a reference to game, so the GameFolder must outlive the DebugRun.
  // The tests declare game first, which makes it the last of the two to be destroyed.
  DebugRun(const GameFolder& game, int frames)
      : thread_([this, &game, frames] { result_ = game.Run({"--debug", "--frames", std::to_string(frames)}); }) {}
  // result_ is written on the thread and read here only after the join, which is why it needs no
  // lock. A second call finds the thread no longer joinable and returns the same result. The
  // reference points into this object.
  const RunResult& Finish() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }
  // A failed ASSERT leaves the test early with the run still going. Destroying a joinable
  // std::thread would end the whole test program, so the destructor waits for the run instead.
  ~DebugRun() { Finish(); }

 private:
  // Members are built in the order of declaration: result_ must stay before thread_, because the
  // thread may assign it as soon as it starts.
  RunResult result_;
  std::thread thread_;
};

// Puts the header of the debug adapter protocol before a body. The length counts the body's bytes
// alone: "{}" becomes "Content-Length: 2", a blank line, then "{}".
std::string Framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Must be called before the run starts, so that the host finds the port and the script. The ticker
// counts its own ticks and prints at multiples of 20, so a run of 130 frames prints last at 120
// and one of 300 at 300.
void PrepareGame(GameFolder& game, int port) {
  game.Write("Tarvik/Settings.json", "{\"debugger_port\": " + std::to_string(port) + "}");
  game.Script("ticker.lua", R"(
    local frames = 0
    return { OnTick = function()
      frames = frames + 1
      if frames % 20 == 0 then print("ticker at " .. frames) end
    end })");
}

TEST(Debugger, BadInputClosesTheConnectionWithOneWarningAndTheGameGoesOn) {
  GameFolder game;
  int port = FreePort();
  PrepareGame(game, port);
  // A session file left readable by all from an earlier run.
  game.Write("Tarvik/Debugger/session.json", "{}\n");
  std::string sessionPath = game.Path() + "/Tarvik/Debugger/session.json";
  // The mode is set outright, whatever the umask made of it, so that the check for 0600 below
  // shows that an existing file's rights are narrowed too.
  ASSERT_EQ(chmod(sessionPath.c_str(), 0644), 0);
  DebugRun run(game, 300);
  int sessionPort = 0;
  std::string token;
  ASSERT_TRUE(ReadSession(game, sessionPort, token));
  EXPECT_EQ(sessionPort, port);
  // The length comes first: find_first_not_of also gives npos for an empty token, which would pass
  // the next check.
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Windows has no modes: there the file has the game folder's rights.
  if (!WindowsBuild()) {
    struct stat written {};
    ASSERT_EQ(stat(sessionPath.c_str(), &written), 0);
    // st_mode holds the file type as well; the mask leaves the nine permission bits.
    EXPECT_EQ(written.st_mode & 0777, 0600u) << "the token is readable by its owner only";
  }

  // One bad client. warning is the middle part of the expected log line, completed where the
  // warnings are counted. With initializeFirst set, bytes is not used and the client sends an
  // initialize and an attach instead.
  struct Case {
    const char* name;
    std::string bytes;
    bool initializeFirst;
    const char* warning;
  };
  // Each input breaks one rule and keeps to those checked before it. The garbage gives its length,
  // 3 + 8 + 4 = 15 bytes. The 70000 bytes pass 65536 without a blank line, so the limit has to act
  // before the header ends. "{{{{{" is exactly the 5 bytes announced, so its framing is right and
  // only the JSON is wrong.
  const Case cases[] = {
      {"an HTTP request", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false,
       "sent something that is not a debug adapter message"},
      {"garbage", std::string("\x01\x02\xff garbage\r\n\r\n", 15), false,
       "sent something that is not a debug adapter message"},
      {"a huge Content-Length", "Content-Length: 99999999999\r\n\r\n", false, "announced a message over 16 MB"},
      {"a header over 64 KB", "Content-Type: " + std::string(70000, 'x'), false, "sent a header over 64 KB"},
      {"a body that is not JSON", "Content-Length: 5\r\n\r\n{{{{{", false,
       "sent a message that is not a well-formed request"},
      {"a request before initialize", Framed(R"({"seq":1,"type":"request","command":"threads"})"), false,
       "did not start with initialize"},
      {"a request whose command is not text", Framed(R"({"seq":1,"type":"request","command":7})"), false,
       "sent a message that is not a well-formed request"},
      {"a wrong token", "", true, "gave a wrong token"},
  };
  // All cases go to the same run, one connection after another. Waiting for each to close keeps
  // two clients from overlapping, which would add to the "second client" warnings counted below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DapClient client;
    ASSERT_TRUE(client.Connect(port));
    if (c.initializeFirst) {
      // The initialize must be answered, or the connection would be closed for not starting with
      // it and the token would never be looked at.
      ASSERT_FALSE(client.Request("initialize").is_null());
      client.SendRequest("attach", {{"token", std::string(32, '0')}});
    } else {
      client.SendRaw(c.bytes);
    }
    EXPECT_TRUE(client.ClosedWithin(3000));
  }
  // One client at a time: a second is refused while the first goes on.
  DapClient first;
  // A full attach with the real token shows that the server still takes clients after all the bad
  // ones.
  ASSERT_TRUE(first.Connect(port));
  ASSERT_TRUE(first.Attach(token));
  {
    DapClient second;
    // Connect is expected to succeed even here: the refusal shows as the server closing the
    // connection afterwards.
    ASSERT_TRUE(second.Connect(port));
    EXPECT_TRUE(second.ClosedWithin(3000));
  }
  // An answer now proves that refusing the second client left the first one's session alone.
  json threads = first.Request("threads");
  ASSERT_FALSE(threads.is_null());
  // ticker.lua is the only script in this folder, so it must be the first entry.
  EXPECT_EQ(threads["body"]["threads"][0]["name"], "ticker.lua");
  first.Request("disconnect");

  // The output is read once the process has ended, so warnings can be counted only after this.
  const RunResult& result = run.Finish();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (const Case& c : cases) {
    std::string warning = std::string("Debugger: a client ") + c.warning + "; connection closed";
    int expected = 0;
    // Two inputs can share a warning, so the expected count is the number of cases with the same
    // text: 2 for "sent something that is not a debug adapter message" and for the malformed
    // request, 1 for the rest. The std::string makes this compare text, not pointers.
    for (const Case& other : cases) expected += std::string(other.warning) == c.warning ? 1 : 0;
    EXPECT_EQ(result.Count(warning), expected) << c.name << "\n" << result.output;
  }
  EXPECT_EQ(result.Count("Debugger: a second client was refused while one is connected"), 1);
  // The game went on to its last frame, the ticker with it.
  EXPECT_GE(result.Find("ticker at 300"), 0) << result.output;
  // The session file goes with the server, so no token stays behind when the run is over.
  EXPECT_FALSE(game.Exists("Tarvik/Debugger/session.json"));
}

TEST(Debugger, APortInUseIsOneWarningAndNoServer) {
  GameFolder game;
  int port = FreePort();
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The test takes the port itself before the run starts, so the server's own bind must fail.
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  PrepareGame(game, port);
  // No client is needed here, so the run is made on this thread and blocks until its end.
  RunResult result = game.Run({"--debug", "--frames", "130"});
  // Closed only after the run: the port has to be taken for the whole of it.
  close(taken);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.Count("is in use or not allowed; no debugger server"), 1) << result.output;
  EXPECT_GE(result.Find("ticker at 120"), 0) << result.output;
}

TEST(Debugger, ABreakpointParksItsScriptWhileTheOthersTick) {
  GameFolder game;
  int port = FreePort();
  PrepareGame(game, port);
  game.Script("paused.lua", R"(local total = 0 pings = 0 tarvik.export("total", function() return total end) tarvik.on("ping", function(k) pings = pings + 1 if k ~= pings then print("ping out of order " .. k) end end)
local function add(step)
  local before = total
  total = total + step
  return before
end

return { OnTick = function()
  local step = 2
  local previous = add(step)
  print("paused.lua total " .. total)
end, OnStop = function() print("paused.lua got pings " .. pings) end })");
  // Its events wait for it and its exports refuse at once while it is parked.
  game.Script("caller.lua", R"(
    pings = 0
    local sent = 0
    return { OnTick = function()
      sent = sent + 1
      tarvik.emit("ping", sent)
      local ok, err = pcall(tarvik.call, "paused.lua", "total")
      if not ok and sent % 10 == 0 then print("caller saw: " .. err) end
    end, OnStop = function() print("caller sent " .. sent) end })");
  DebugRun run(game, 600);
  int sessionPort = 0;
  std::string token;
  ASSERT_TRUE(ReadSession(game, sessionPort, token));
  DapClient client;
  ASSERT_TRUE(client.Connect(port));
  ASSERT_TRUE(client.Attach(token));
  // In the protocol this event says that the server is ready for breakpoints, so it is awaited
  // before they are sent.
  ASSERT_FALSE(client.WaitEvent("initialized").is_null());

  json sources = client.Request("loadedSources");
  std::string path;
  // The path is taken from the server's own list, as breakpoints are matched to a source by it and
  // its form differs between platforms.
  for (const json& source : sources["body"]["sources"]) {
    if (source["name"] == "paused.lua") path = source["path"];
  }
  ASSERT_FALSE(path.empty()) << sources.dump();
  // Line 7 is blank: the breakpoint moves to the next line with code.
  json placed = client.Request("setBreakpoints", {{"source", {{"path", path}}},
                                                  {"breakpoints", json::array({{{"line", 4}}, {{"line", 7}}})}});
  ASSERT_EQ(placed["body"]["breakpoints"].size(), 2u) << placed.dump();
  EXPECT_EQ(placed["body"]["breakpoints"][0]["line"], 4);
  EXPECT_EQ(placed["body"]["breakpoints"][1]["line"], 8);
  client.Request("setBreakpoints", {{"source", {{"path", path}}}, {"breakpoints", json::array({{{"line", 4}}})}});
  client.Request("configurationDone");

  json stopped = client.WaitEvent("stopped");
  ASSERT_FALSE(stopped.is_null());
  EXPECT_EQ(stopped["body"]["reason"], "breakpoint");
  int thread = stopped["body"]["threadId"];
  json trace = client.Request("stackTrace", {{"threadId", thread}});
  json top = trace["body"]["stackFrames"][0];
  EXPECT_EQ(top["line"], 4);
  EXPECT_EQ(top["name"], "add");
  EXPECT_EQ(top["source"]["path"], path);
  // Frame 1 is OnTick, still at its call of add.
  EXPECT_EQ(trace["body"]["stackFrames"][1]["line"], 10);

  // The scopes are used by position: 0 holds the frame's locals, 1 its upvalues. Both belong to
  // the top frame's id.
  json scopes = client.Request("scopes", {{"frameId", top["id"]}});
  json locals = client.Request("variables", {{"variablesReference", scopes["body"]["scopes"][0]["variablesReference"]}});
  json upvalues = client.Request("variables", {{"variablesReference", scopes["body"]["scopes"][1]["variablesReference"]}});
  // "before" was assigned on the line just run: it shows all the same.
  json shown = locals["body"]["variables"];
  ASSERT_EQ(shown.size(), 2u) << shown.dump();
  // In the protocol a variablesReference of 0 marks a value with nothing to expand.
  EXPECT_EQ(shown[0], json::parse(R"({"name":"step","type":"number","value":"2","variablesReference":0})"));
  EXPECT_EQ(shown[1]["name"], "before");
  // Kept as text for the comparison here and as the base of the totals looked for after the run.
  std::string before = shown[1]["value"];
  ASSERT_EQ(upvalues["body"]["variables"].size(), 1u) << upvalues.dump();
  EXPECT_EQ(upvalues["body"]["variables"][0]["name"], "total");
  EXPECT_EQ(upvalues["body"]["variables"][0]["value"], before);
  json evaluated =
      client.Request("evaluate", {{"expression", "step * 10 + total - before"}, {"frameId", top["id"]}, {"context", "watch"}});
  // With step 2 and total equal to before, this is 2 * 10 + 0 = 20. It needs both a local and an
  // upvalue to be visible to the expression.
  EXPECT_EQ(evaluated["body"]["result"], "20") << evaluated.dump();
  // The same kind of assignment is accepted in the "repl" context by the tests below; a "watch"
  // must not change the script.
  json refused = client.Request("evaluate", {{"expression", "total = 5"}, {"frameId", top["id"]}, {"context", "watch"}});
  EXPECT_EQ(refused["success"], false);
  // This changes add's parameter only. OnTick has a step of its own, which stays 2, so the change
  // lasts for one addition.
  json set = client.Request("setVariable", {{"variablesReference", scopes["body"]["scopes"][0]["variablesReference"]},
                                            {"name", "step"}, {"value", "40"}});
  EXPECT_EQ(set["body"]["value"], "40") << set.dump();

  // While it is parked, the ticker goes on and the paused script prints nothing.
  client.TakeEvents("output");
  // The output taken just before is dropped, so that lines from before the stop are not counted.
  // The wait has to span at least one ticker line, printed every 20 ticks, and one refusal,
  // reported at every tenth tick of caller.lua.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  int tickerLines = 0;
  int refusals = 0;
  for (const json& output : client.TakeEvents("output")) {
    std::string text = output["body"]["output"];
    EXPECT_EQ(text.find("paused.lua total"), std::string::npos) << text;
    if (text.find("ticker at") != std::string::npos) ++tickerLines;
    if (text.find("caller saw: ") != std::string::npos) {
      EXPECT_NE(text.find("paused.lua is paused in the debugger"), std::string::npos) << text;
      ++refusals;
    }
  }
  // Lower bounds only: how many lines fit in the wait depends on the frame rate.
  EXPECT_GE(tickerLines, 1);
  EXPECT_GE(refusals, 1);

  // Step over the assignment, then out to OnTick's frame.
  client.Request("next", {{"threadId", thread}});
  // Each step ends in a stopped event of its own. It must be taken before the stack is asked for,
  // or the next wait would find the old event.
  ASSERT_FALSE(client.WaitEvent("stopped").is_null());
  trace = client.Request("stackTrace", {{"threadId", thread}});
  EXPECT_EQ(trace["body"]["stackFrames"][0]["line"], 5);
  client.Request("stepOut", {{"threadId", thread}});
  ASSERT_FALSE(client.WaitEvent("stopped").is_null());
  trace = client.Request("stackTrace", {{"threadId", thread}});
  EXPECT_EQ(trace["body"]["stackFrames"][0]["line"], 11);

  // Disconnecting removes the breakpoints and lets it go on, the new step kept.
  client.Request("disconnect");
  const RunResult& result = run.Finish();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  // The interrupted tick added the new step of 40 and the next one its usual 2: if before was 6,
  // the totals are 46 and then 48. The second search starts at the first one's line, which checks
  // their order as well.
  int changed = result.Find("paused.lua total " + std::to_string(std::stoi(before) + 40));
  EXPECT_GE(changed, 0) << result.output;
  EXPECT_GE(result.Find("paused.lua total " + std::to_string(std::stoi(before) + 42), changed), 0) << result.output;
  EXPECT_GE(result.Find("ticker at 600"), 0) << result.output;
  // Every event held during the pauses arrived, in order.
  EXPECT_EQ(result.Count("ping out of order"), 0) << result.output;
  int sentAt = result.Find("caller sent ");
  int gotAt = result.Find("paused.lua got pings ");
  // Find gives -1 when nothing matches, so both must be checked before they index the lines.
  ASSERT_GE(sentAt, 0);
  ASSERT_GE(gotAt, 0);
  std::string sentLine = result.lines[sentAt];
  std::string gotLine = result.lines[gotAt];
  // 12 is the length of "caller sent " and, below, 10 that of "got pings "; stoi reads the digits
  // that follow.
  int sent = std::stoi(sentLine.substr(sentLine.find("caller sent ") + 12));
  int got = std::stoi(gotLine.substr(gotLine.find("got pings ") + 10));
  // The ping of the last tick may still be waiting when the scripts stop, so one missing is
  // allowed. More received than sent is not.
  EXPECT_GE(got, sent - 1);
  EXPECT_LE(got, sent);
}

// Conditions, hit counts and log points, a pause on an error before the
// script is disabled, and a pause of a thread that loops.
TEST(Debugger, ConditionsLogPointsErrorsAndPausedThreads) {
  GameFolder game;
  int port = FreePort();
  PrepareGame(game, port);
  game.Script("counted.lua", R"(local n = 0 marks = {} function mark(at) marks[#marks + 1] = at return true end
return { OnTick = function()
  n = n + 1
  local odd = n % 2 == 1
  if broken then local reason = "on purpose" error("broke " .. reason) end
end })");
  // spins is a global, readable without a frame. wait(0) gives up control at every turn, so the
  // endless loop does not hold up the frame.
  game.Script("looping.lua", R"(spins = 0
tarvik.thread(function()
  while true do
    spins = spins + 1
    tarvik.wait(0)
  end
end)
return {})");
  DebugRun run(game, 900);
  int sessionPort = 0;
  std::string token;
  ASSERT_TRUE(ReadSession(game, sessionPort, token));
  DapClient client;
  ASSERT_TRUE(client.Connect(port));
  ASSERT_TRUE(client.Attach(token));
  json sources = client.Request("loadedSources");
  std::string path;
  for (const json& source : sources["body"]["sources"]) {
    if (source["name"] == "counted.lua") path = source["path"];
  }
  ASSERT_FALSE(path.empty());
  // The "and" calls mark only at multiples of 7. Placed before tick 7, the breakpoint records 7
  // and goes on, its first hit, then records 14 and stops, its second. Placed later it starts at a
  // later multiple, so the test reads n instead of expecting 14.
  json breakpoints = json::array({{{"line", 4}, {"logMessage", "log n={n}"}},
                                  {{"line", 5}, {"condition", "n % 7 == 0 and mark(n)"}, {"hitCondition", "2"}}});
  client.Request("setBreakpoints", {{"source", {{"path", path}}}, {"breakpoints", breakpoints}});
  client.Request("configurationDone");

  json stopped = client.WaitEvent("stopped");
  ASSERT_FALSE(stopped.is_null());
  int thread = stopped["body"]["threadId"];
  json trace = client.Request("stackTrace", {{"threadId", thread}});
  json top = trace["body"]["stackFrames"][0];
  EXPECT_EQ(top["line"], 5);
  int n = std::stoi(client.Request("evaluate", {{"expression", "n"}, {"frameId", top["id"]}})["body"]["result"].get<std::string>());
  EXPECT_EQ(n % 7, 0);
  // The first time the condition held did not stop.
  EXPECT_EQ(client.Request("evaluate", {{"expression", "#marks .. ' ' .. marks[#marks]"}})["body"]["result"],
            "\"2 " + std::to_string(n) + "\"");
  // The log point wrote at every tick, without stopping.
  std::vector<int> logged;
  for (const json& output : client.TakeEvents("output")) {
    std::string text = output["body"]["output"];
    // rfind at position 0 means "starts with"; 6 is the length of "log n=". Other scripts' output
    // is passed over.
    if (output["body"]["category"] == "console" && text.rfind("log n=", 0) == 0) logged.push_back(std::stoi(text.substr(6)));
  }
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), n);
  for (std::size_t i = 1; i < logged.size(); ++i) EXPECT_EQ(logged[i], logged[i - 1] + 1);

  // An error pauses before the script is disabled, its frame intact.
  client.Request("setBreakpoints", {{"source", {{"path", path}}}, {"breakpoints", json::array()}});
  client.Request("setExceptionBreakpoints", {{"filters", json::array({"errors"})}});
  json assigned = client.Request("evaluate", {{"expression", "broken = true"}, {"frameId", top["id"]}, {"context", "repl"}});
  EXPECT_EQ(assigned["success"], true) << assigned.dump();
  client.Request("continue", {{"threadId", thread}});
  stopped = client.WaitEvent("stopped");
  ASSERT_FALSE(stopped.is_null());
  EXPECT_EQ(stopped["body"]["reason"], "exception");
  EXPECT_NE(stopped["body"]["text"].get<std::string>().find("broke on purpose"), std::string::npos) << stopped.dump();
  trace = client.Request("stackTrace", {{"threadId", thread}});
  json erring;
  // The innermost frames can be functions without Lua source, such as error itself, so the first
  // frame with a source is the one that failed.
  for (const json& frame : trace["body"]["stackFrames"]) {
    if (frame.contains("source") && erring.is_null()) erring = frame;
  }
  ASSERT_FALSE(erring.is_null()) << trace.dump();
  EXPECT_EQ(erring["line"], 5);
  // reason is local to the block that raised the error: it can be read only while the stack has
  // not been unwound.
  json reason = client.Request("evaluate", {{"expression", "reason"}, {"frameId", erring["id"]}, {"context", "hover"}});
  EXPECT_EQ(reason["body"]["result"], "\"on purpose\"");
  client.Request("continue", {{"threadId", thread}});
  // Scripts' prints arrive as output events too. They are skipped until one of category stderr
  // comes; a null event ends the search and fails the test.
  json error = client.WaitEvent("output");
  while (!error.is_null() && error["body"]["category"] != "stderr") error = client.WaitEvent("output");
  ASSERT_FALSE(error.is_null());
  EXPECT_NE(error["body"]["output"].get<std::string>().find("broke on purpose"), std::string::npos);

  // A thread that loops is paused where it runs and goes on.
  json threads = client.Request("threads");
  // 0 stands for "not found" and is checked before it is used as an id.
  int looping = 0;
  for (const json& entry : threads["body"]["threads"]) {
    if (entry["name"] == "looping.lua") looping = entry["id"];
  }
  ASSERT_NE(looping, 0);
  // The request names the script's thread, while the stop is reported under the id of the
  // coroutine that was running. The later requests use that id.
  client.Request("pause", {{"threadId", looping}});
  stopped = client.WaitEvent("stopped");
  ASSERT_FALSE(stopped.is_null());
  EXPECT_EQ(stopped["body"]["reason"], "pause");
  // The thread it stopped in shows as a thread of its own while paused.
  int coroutine = stopped["body"]["threadId"];
  EXPECT_NE(coroutine, looping);
  bool listed = false;
  json threadList = client.Request("threads");
  for (const json& entry : threadList["body"]["threads"]) {
    listed = listed || (entry["id"] == coroutine && entry["name"] == "looping.lua thread");
  }
  EXPECT_TRUE(listed) << coroutine << " " << threadList.dump();
  trace = client.Request("stackTrace", {{"threadId", coroutine}});
  int line = trace["body"]["stackFrames"][0]["line"];
  EXPECT_TRUE(line >= 3 && line <= 5) << trace.dump();
  std::string spins = client.Request("evaluate", {{"expression", "spins"}})["body"]["result"];
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // An unchanged count after 300 ms shows the loop standing still; the same comparison after the
  // continue must differ.
  EXPECT_EQ(client.Request("evaluate", {{"expression", "spins"}})["body"]["result"], spins);
  client.Request("continue", {{"threadId", coroutine}});
  json exited = client.WaitEvent("thread");
  // Other thread events may come first; only the exit of this coroutine's entry ends the loop, or
  // a null event.
  while (!exited.is_null() && (exited["body"]["threadId"] != coroutine || exited["body"]["reason"] != "exited")) {
    exited = client.WaitEvent("thread");
  }
  ASSERT_FALSE(exited.is_null());
  EXPECT_EQ(exited["body"]["reason"], "exited");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(client.Request("evaluate", {{"expression", "spins"}})["body"]["result"], spins);
  client.Request("disconnect");

  const RunResult& result = run.Finish();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  // The error was logged once, when the script went on from its pause.
  EXPECT_EQ(result.Count("error: ./Tarvik/Scripts/counted.lua:5: broke on purpose") +
                result.Count("error: .\\Tarvik\\Scripts\\counted.lua:5: broke on purpose"),
            1)
      << result.output;
}

// A script saved while it is debugged is reloaded with its breakpoints; a
// debugged script that loops is still stopped by the hang guard; and the
// game's end, with a script paused, tells the client and ends at once.
TEST(Debugger, ReloadKeepsBreakpointsHangsAreStoppedAndShutdownIsPrompt) {
  GameFolder game;
  int port = FreePort();
  // Written here instead of by PrepareGame, because this run needs reloading on and a time limit
  // short enough to reach.
  game.Write("Tarvik/Settings.json", "{\"debugger_port\": " + std::to_string(port) +
                                         ", \"reload_on_change\": true, \"script_time_limit_ms\": 200}");
  const char* version = R"(local version = %d
return { OnTick = function()
  local seen = version
  if spin then while true do end end
end })";
  char code[256];
  std::snprintf(code, sizeof code, version, 1);
  game.Script("saved.lua", code);
  DebugRun run(game, 600);
  int sessionPort = 0;
  std::string token;
  ASSERT_TRUE(ReadSession(game, sessionPort, token));
  DapClient client;
  ASSERT_TRUE(client.Connect(port));
  // The attach names one script, so the list of sources below must hold just that one.
  ASSERT_TRUE(client.Attach(token, {"saved.lua"}));
  json sources = client.Request("loadedSources");
  ASSERT_EQ(sources["body"]["sources"].size(), 1u) << sources.dump();
  std::string path = sources["body"]["sources"][0]["path"];
  client.Request("setBreakpoints", {{"source", {{"path", path}}}, {"breakpoints", json::array({{{"line", 4}}})}});
  json stopped = client.WaitEvent("stopped");
  ASSERT_FALSE(stopped.is_null());
  int thread = stopped["body"]["threadId"];
  json frame = client.Request("stackTrace", {{"threadId", thread}})["body"]["stackFrames"][0];
  EXPECT_EQ(client.Request("evaluate", {{"expression", "seen"}, {"frameId", frame["id"]}})["body"]["result"], "1");

  // Saved anew while paused: the new chunk runs and stops at the same line.
  std::snprintf(code, sizeof code, version, 2);
  game.Script("saved.lua", code);
  // The parked old chunk has to be let go before the new one can stop, so the client sees
  // continued first and stopped after it.
  ASSERT_FALSE(client.WaitEvent("continued", 8000).is_null());
  stopped = client.WaitEvent("stopped", 8000);
  ASSERT_FALSE(stopped.is_null());
  // The script keeps its thread id over the reload, so a client need not look it up again.
  EXPECT_EQ(stopped["body"]["threadId"], thread);
  frame = client.Request("stackTrace", {{"threadId", thread}})["body"]["stackFrames"][0];
  EXPECT_EQ(frame["line"], 4);
  EXPECT_EQ(client.Request("evaluate", {{"expression", "seen"}, {"frameId", frame["id"]}})["body"]["result"], "2");

  // Paused time is not the hang guard's; a loop that runs is.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // The script has by now been parked for twice its 200 ms limit. The breakpoint is removed so
  // that the loop below can run on.
  client.Request("setBreakpoints", {{"source", {{"path", path}}}, {"breakpoints", json::array()}});
  // Parked before "if spin" is tested, the script enters the endless loop in this very tick once
  // it continues.
  client.Request("evaluate", {{"expression", "spin = true"}, {"frameId", frame["id"]}, {"context", "repl"}});
  client.Request("continue", {{"threadId", thread}});
  json error = client.WaitEvent("output");
  while (!error.is_null() && error["body"]["category"] != "stderr") error = client.WaitEvent("output");
  ASSERT_FALSE(error.is_null());
  EXPECT_NE(error["body"]["output"].get<std::string>().find("script ran longer than 200 ms"), std::string::npos)
      << error.dump();

  // The run reaches its last frame with the client still attached.
  ASSERT_FALSE(client.WaitEvent("terminated", 15000).is_null());
  // The clock starts when the client is told and stops when the process has been joined, so it
  // measures the shutdown alone: under one second in all.
  auto told = std::chrono::steady_clock::now();
  EXPECT_TRUE(client.ClosedWithin(2000));
  const RunResult& result = run.Finish();
  auto ended = std::chrono::steady_clock::now();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - told).count(), 1000);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.Count("script ran longer than 200 ms"), 1) << result.output;
}

}  // namespace
