-- Reads the keyboard through misc: F5 toggles a counter on and off; holding
-- F6 is reported while it is down.
local counting = false
local count = 0

return {
  OnLoad = function()
    print("keys.lua: press F5 to start or stop counting; game version " .. misc.gamever() ..
          ", library version " .. misc.libver())
  end,

  OnTick = function()
    if misc.iskeyjustup(VK_F5, true) then
      counting = not counting
      print("keys.lua: counting " .. (counting and "on" or "off") .. " at " .. count)
    end
    if counting then count = count + 1 end
    if misc.iskeydown(VK_F6) then print("keys.lua: F6 is down") end
  end,
}
