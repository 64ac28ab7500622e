-- Fails in its tenth OnTick on purpose: the error is logged once, this script
-- stops ticking, and every other script goes on.
local frames = 0

return {
  OnTick = function()
    frames = frames + 1
    if frames == 10 then
      local settings = nil
      print("broken.lua: about to index a nil value")
      return settings.speed
    end
  end,
}
