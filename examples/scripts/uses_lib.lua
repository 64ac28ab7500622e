-- Loads a module from Tarvik/Libs/ with require.
local greetings = require("greetings")

return {
  OnLoad = function()
    print("uses_lib.lua: " .. greetings.for_player("Arthur"))
  end,
}
