-- Keys the player can rebind: in the menu (F7, Scripts, lantern.lua, Keys)
-- this script's page lists "lantern: VK_L" and "brighter: VK_ADD"; select a
-- row and press the key it should answer to from now on. The bindings are
-- kept in Settings.json and hold across restarts.
local lantern = tarvik.key("lantern", VK_L)
local brighter = tarvik.key("brighter", VK_ADD)
local lit, brightness = false, 1

return {
  OnLoad = function()
    print("lantern.lua: " .. tostring(lantern) .. " lights the lantern, " .. tostring(brighter) ..
          " makes it brighter")
  end,

  OnTick = function()
    if lantern:pressed() then
      lit = not lit
      print("lantern.lua: the lantern is " .. (lit and "lit" or "out"))
    end
    -- Once per press and release: holding the key does not count up.
    if lit and brighter:released() then
      brightness = brightness % 5 + 1
      print("lantern.lua: brightness " .. brightness .. " of 5")
    end
  end,
}
