// The scripts the debugger's tests debug. A line that a test names carries a
// marker comment, `-- @name`; lineOf finds it, so the scripts can change
// without line numbers in the tests going stale.
"use strict";

function lineOf(code, marker) {
  const lines = code.split("\n");
  const index = lines.findIndex((line) => line.includes(`-- @${marker}`));
  if (index < 0) throw new Error(`no line marked @${marker}`);
  return index + 1;
}

// Locals, upvalues and a table to expand, stopped in OnTick.
const TICKER = `local count = 0
local label = "ticker"
local function bump(step)
  count = count + step
  return count
end

return {
  OnTick = function()
    local before = count
    local info = { name = label, list = { 10, 20, 30 } }

    -- @blank (no code here: a breakpoint moves to the next line)
    bump(2) -- @tick
  end,
}
`;

// One line run ten times per frame, for conditions, hit counts and log points.
const LOOP = `return {
  OnTick = function()
    for i = 1, 10 do
      local k = i * 2 -- @loop
    end
  end,
}
`;

// A native call and a call into a required module, for stepping.
const HELPER = `local M = {}
function M.double(x)
  local y = x * 2 -- @double
  return y
end
return M
`;

const STEPPER = `local helper = require("helper")
return {
  OnTick = function()
    local ped = PLAYER:PLAYER_PED_ID() -- @native
    local d = helper.double(ped and 3 or 4) -- @call
    local after = d + 1 -- @after
  end,
}
`;

// Fails once the test writes Tarvik/fail-now, so that a client is attached first.
const FAILING = `local frames = 0
return {
  OnTick = function()
    frames = frames + 1
    local trigger = io.open("Tarvik/fail-now", "r")
    if trigger then
      trigger:close()
      local missing = nil
      local value = missing.field -- @boom
    end
  end,
}
`;

// Lives in a thread of its own that never ends; prints every frame.
const SPINNER = `spins = 0
tarvik.export("spins", function() return spins end)
tarvik.thread(function()
  while true do
    spins = spins + 1 -- @spin
    tarvik.wait(0)
  end
end)
return {}
`;

// Prints every frame, and what calling the spinner's export gives.
const WATCHER = `local frame = 0
return {
  OnTick = function()
    frame = frame + 1
    local ok, result = pcall(tarvik.call, "spinner.lua", "spins")
    print("watcher frame " .. frame .. " " .. tostring(ok) .. " " .. tostring(result))
  end,
}
`;

// Writes its frame count to a file every frame, so that a test sees it run
// without a client.
const COUNTER = `local frames = 0
return {
  OnTick = function()
    frames = frames + 1 -- @count
    local file = io.open("Tarvik/counter.txt", "w")
    file:write(tostring(frames))
    file:close()
  end,
}
`;

// Reaches its marked line only in its second version.
function versioned(version) {
  return `local version = ${version}${version === 2 ? " -- the second version" : ""}
return {
  OnTick = function()
    if version == 2 then
      local reached = version -- @reached
    end
  end,
}
`;
}

// Reads the wall clock (milliseconds since 1970, as Date.now()) just before
// its marked line.
const CLOCKED = `local ffi = require("ffi")
ffi.cdef[[
typedef struct { long tv_sec; long tv_nsec; } clocked_timespec;
int clock_gettime(int clock, clocked_timespec* now);
]]
local now = ffi.new("clocked_timespec")
return {
  OnTick = function()
    ffi.C.clock_gettime(0, now)
    local reached = tonumber(now.tv_sec) * 1000 + tonumber(now.tv_nsec) / 1e6
    local mark = reached -- @mark
  end,
}
`;

// A loop long enough for the compiler to trace it before a breakpoint comes.
const HOT_LOOP = `local sum = 0
return {
  OnTick = function()
    for i = 1, 20000 do
      sum = sum + i % 7 -- @hot
    end
  end,
}
`;

// Prints every frame: the frames go on around a paused script.
const PRINTER = `local frame = 0
return {
  OnTick = function()
    frame = frame + 1
    print("printer frame " .. frame) -- @print
  end,
}
`;

module.exports = {
  lineOf, TICKER, LOOP, HELPER, STEPPER, FAILING, SPINNER, WATCHER, COUNTER, versioned, CLOCKED, HOT_LOOP, PRINTER,
};
