-- Something for the menu's "Profile 10 s" to find: each tick sorts a list
-- (most of the time, in sort_scores) and sums it (a little, in total).
-- Open the menu (F7), Scripts, profile_me.lua, Profile 10 s; ten seconds
-- later a notification names Tarvik/Profiles/profile_me.lua.txt.
local scores = {}
for i = 1, 2000 do scores[i] = (i * 7919) % 1000 end

local function sort_scores()
  local copy = {}
  for i = 1, #scores do copy[i] = scores[i] end
  table.sort(copy, function(a, b) return a > b end)
  return copy
end

local function total(list)
  local sum = 0
  for i = 1, #list do sum = sum + list[i] end
  return sum
end

return {
  OnTick = function()
    total(sort_scores())
  end,
}
