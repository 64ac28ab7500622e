-- Prints a greeting every 60 frames (about once a second at 60 frames per second).
local every = 60
local frames = 0

return {
  OnLoad = function()
    print("hello.lua: loaded, greeting every " .. every .. " frames")
  end,

  OnTick = function()
    frames = frames + 1
    if frames % every == 0 then
      print("hello.lua: frame " .. frames)
    end
  end,

  OnStop = function()
    print("hello.lua: stopped after " .. frames .. " frames")
  end,
}
