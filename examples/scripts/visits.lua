-- Remembers across game sessions how often it was started and when it last
-- ran: tarvik.load at the start, tarvik.save whenever something changed.
local data, problem = tarvik.load()
if problem then print("visits.lua: starting afresh: " .. problem) end
data = data or { starts = 0, history = {} }

data.starts = data.starts + 1
table.insert(data.history, 1, { start = data.starts, build = misc.gamever() })
while #data.history > 5 do table.remove(data.history) end

local saved, why = tarvik.save(data)
print("visits.lua: start number " .. data.starts .. (saved and "" or (", not saved: " .. tostring(why))))

return {
  OnStop = function()
    data.stopped = true
    tarvik.save(data)
  end,
}
