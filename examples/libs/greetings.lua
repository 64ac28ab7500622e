-- A module for require: scripts find it in Tarvik/Libs/.
local greetings = {}

function greetings.for_player(name)
  return "Howdy, " .. name .. "!"
end

return greetings
