-- Listens to weather.lua: prints every change it announces, and once, after
-- five seconds, asks it for fog through its export "set".
tarvik.on("weather_changed", function(kind, details)
  print("weather_watch.lua: the weather is now " .. kind .. " (at " .. details.changedAt .. " ms)")
end)

tarvik.thread(function()
  tarvik.wait(5000)
  local ok, problem = tarvik.call("weather.lua", "set", "fog")
  print("weather_watch.lua: asked for fog: " .. tostring(ok) .. (problem and (", " .. problem) or ""))
  print("weather_watch.lua: weather.lua says " .. tarvik.call("weather.lua", "get"))
end)

return {}
