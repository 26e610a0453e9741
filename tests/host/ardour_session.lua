-- Drives one of our plug-ins through a headless Ardour session (run by ardour_host_test.sh):
--   ardour7-lua ardour_session.lua <expectations file> <session folder>
-- The expectations file holds "name <Ardour's plug-in name>", "latency <samples>" and one
-- "parameter <index> <name>" line per parameter. The script prints "CHECK ..." lines for what
-- it compared and ends with "HOST TEST PASSED" only if every check held.

local expectFile, sessionDir = arg[1], arg[2]
local failures = 0
local function check(ok, what)
  print((ok and "CHECK ok   " or "CHECK FAIL ") .. what)
  if not ok then failures = failures + 1 end
end

local expect = { params = {} }
for line in io.lines(expectFile) do
  local key, rest = line:match("^(%S+)%s+(.*)$")
  if key == "name" then expect.name = rest
  elseif key == "latency" then expect.latency = tonumber(rest)
  elseif key == "parameter" then
    local i, n = rest:match("^(%d+)%s(.*)$")
    expect.params[tonumber(i)] = n
  end
end
local expectedCount = 0
for _ in pairs(expect.params) do expectedCount = expectedCount + 1 end

-- The dummy backend's "Sine Wave" device feeds a sine into every capture port.
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_device_name("Sine Wave")
AudioEngine:set_sample_rate(48000)
AudioEngine:set_buffer_size(512)
check(AudioEngine:start() == 0, "audio engine started at 48 kHz")

local sessionName = "hosttest"
Session = create_session(sessionDir, sessionName, 48000)
check(Session ~= nil, "session created")

local track = Session:new_audio_track(2, 2, nil, 1, "Track", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, expect.name, ARDOUR.PluginType.LXVST, "")
check(not proc:isnil(), "Ardour created the plug-in '" .. expect.name .. "' from its scan")
if proc:isnil() then
  print("HOST TEST FAILED")
  return
end
check(track:add_processor_by_index(proc, 0, nil, true) == 0, "plug-in inserted on the track")

local insert = proc:to_insert()
local plugin = insert:plugin(0)
local count = plugin:parameter_count()
check(count == expectedCount, string.format("parameter count %d (expected %d)", count, expectedCount))
for i = 0, count - 1 do
  local label = plugin:parameter_label(i)
  check(label == expect.params[i], string.format("parameter %d is named '%s' (expected '%s')", i, label,
                                                 tostring(expect.params[i])))
end
local latency = insert:signal_latency()
check(latency == expect.latency, string.format("latency %d samples (expected %d)", latency, expect.latency))

-- Audio through the plug-in at its defaults: the track monitors its input.
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
ARDOUR.LuaAPI.usleep(600000)
local level = track:peak_meter():meter_level(0, ARDOUR.MeterType.MeterPeak)
check(level == level and level > -60 and level < 12,
      string.format("rendered audio: peak %.2f dBFS after the plug-in", level))

-- Every parameter to a value of its own, read back as the plug-in holds it (stepped parameters
-- quantise), saved with the session, and read again after the session is reloaded.
local held = {}
for i = 0, count - 1 do
  local v = 0.1 + 0.8 * ((i * 0.618034 + 0.3) % 1.0)  -- away from the ends and the middle
  ARDOUR.LuaAPI.set_processor_param(proc, i, v)
end
ARDOUR.LuaAPI.usleep(200000)
for i = 0, count - 1 do
  held[i] = ARDOUR.LuaAPI.get_processor_param(proc, i, true)
end
check(Session:save_state("", false, false, false, false, false) == 0, "session saved")
close_session()

Session = load_session(sessionDir, sessionName)
check(Session ~= nil, "session reloaded")
local reloaded = Session:route_by_name("Track"):nth_plugin(0)
check(not reloaded:isnil(), "the plug-in is back after reloading")
if not reloaded:isnil() then
  local again = reloaded:to_insert():plugin(0)
  check(again:parameter_count() == count, "parameter count unchanged after reloading")
  for i = 0, count - 1 do
    local v = ARDOUR.LuaAPI.get_processor_param(reloaded, i, true)
    check(math.abs(v - held[i]) < 1e-6,
          string.format("parameter %d after reloading %.6f (saved %.6f)", i, v, held[i]))
  end
  check(reloaded:to_insert():signal_latency() == expect.latency, "latency unchanged after reloading")
end
close_session()

print(failures == 0 and "HOST TEST PASSED" or string.format("HOST TEST FAILED (%d checks)", failures))
