-- Calls game natives every 100 frames: the player's ped and position through
-- the namespace globals, a native by name through native.call, vector
-- arithmetic, a float written by the game into a buffer, and the world's
-- peds through a pool buffer. native.info describes a native's signature.
local every = 100
local frames = 0
local peds = native.new("Ped", 64)
local groundZ = native.new("float", 1)

local function describe(space, name)
  local info = native.info(space, name)
  if info == nil then return space .. "." .. name .. " is not in Natives.json" end
  local params = {}
  for i, param in ipairs(info.params or {}) do params[i] = param.type .. " " .. param.name end
  return string.format("%s %s.%s(%s), hash %s", info.returns, space, name, table.concat(params, ", "), info.hash)
end

local function report()
  local player = PLAYER:PLAYER_ID()
  local ped = PLAYER:GET_PLAYER_PED(player)
  local position = ENTITY:GET_ENTITY_COORDS(ped, true, false)
  local forward = ENTITY:GET_ENTITY_FORWARD_VECTOR(ped)
  -- Five metres ahead: a vector times a number is a new vector.
  local step = forward * 5
  local ahead = native.vector(position.x + step.x, position.y + step.y, position.z + step.z)
  -- A vector stands for three float parameters, so VDIST takes two of them.
  local distance = BUILTIN:VDIST(position, ahead)
  -- The game writes the ground height into the buffer passed for float*.
  local found = MISC:GET_GROUND_Z_FOR_3D_COORD(ahead, groundZ, false)
  local horse = native.call("MISC", "GET_HASH_KEY", "a_c_horse_arabian_white")
  local nearby = native.allpeds(peds)
  print(string.format("natives_demo.lua: frame %d, %s at %s, %.1f m ahead ground %s (%s), horse model %d, %d peds nearby",
    frames, tostring(ped), tostring(position), distance, tostring(groundZ[0]), tostring(found), horse, nearby))
  for i = 0, nearby - 1 do
    if peds[i] ~= ped then print("natives_demo.lua: ped " .. tostring(peds[i]) .. " is dead: " .. tostring(ENTITY:IS_ENTITY_DEAD(peds[i]))) end
  end
end

return {
  OnLoad = function()
    print("natives_demo.lua: " .. describe("ENTITY", "GET_ENTITY_COORDS"))
    print("natives_demo.lua: " .. describe("MISC", "VAR_STRING"))
  end,

  OnTick = function()
    frames = frames + 1
    if frames % every == 0 then report() end
  end,
}
