-- Keeps a made-up weather and shares it with other scripts: a thread changes
-- it every two seconds of game time, every change is announced with the
-- event "weather_changed", and other scripts read or set it through the
-- exports "get" and "set" (see weather_watch.lua).
local kinds = { "sunny", "cloudy", "rain", "fog" }
local current = 1

local function set(kind)
  for index, name in ipairs(kinds) do
    if name == kind then
      current = index
      tarvik.emit("weather_changed", name, { changedAt = MISC:GET_GAME_TIMER() })
      return true
    end
  end
  return false, "no such weather: " .. tostring(kind)
end

tarvik.export("get", function() return kinds[current] end)
tarvik.export("set", set)

tarvik.thread(function()
  while true do
    tarvik.wait(2000)
    set(kinds[current % #kinds + 1])
  end
end)

-- A script that only runs threads needs no OnTick.
return {}
