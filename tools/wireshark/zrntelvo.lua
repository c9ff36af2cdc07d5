-- Wireshark / tshark dissector for a ZRNTelvo cabin's UDP traffic: the module frames (port
-- 1234 both ways, and the ports of VIRTUAL modules), the motion command (port 1510) and
-- the calibrator report (port 1512).
--
-- Install: copy (or link) this file into Wireshark's personal plugin folder
-- (~/.local/lib/wireshark/plugins/ on Linux, %APPDATA%\Wireshark\plugins\ on Windows), or
-- load it for one run: tshark -X lua_script:zrntelvo.lua -r capture.pcap
--
-- A frame's layout depends on its module's type. Set the preference "Cabin configuration"
-- (zrntelvo.config) to the cabin's INI file and each frame is decoded by the type of the
-- module at its address; without it the type is guessed from the frame's length (32 bytes
-- reads as type 0, 38 as type 4).

local zrn = Proto("zrntelvo", "ZRNTelvo cabin")

local f = {}
local function field(key, ctor, label, ...)
  f[key] = ctor("zrntelvo." .. key, label, ...)
end

field("direction", ProtoField.string, "Direction")
field("module", ProtoField.int32, "Module number")
field("type", ProtoField.int32, "Module type")
field("type_guessed", ProtoField.bool, "Type guessed from the length")
field("index", ProtoField.int8, "Module index (byte 1)")
-- output frames
field("bo", ProtoField.uint32, "BO field", base.HEX)
field("bo.ch", ProtoField.uint8, "BO channel")
field("pwm", ProtoField.uint16, "PWM word")
field("relay", ProtoField.uint8, "Relay byte", base.HEX)
field("text", ProtoField.string, "Display text")
field("ffb.active", ProtoField.uint8, "FFB active")
field("ffb.strength", ProtoField.uint8, "FFB strength")
field("ffb.speed", ProtoField.uint8, "FFB speed")
field("ffb.lock", ProtoField.uint8, "FFB lock")
field("ffb.road1", ProtoField.uint8, "FFB road byte 1")
field("ffb.road2", ProtoField.uint8, "FFB road byte 2")
field("ffb.vehicle_started", ProtoField.uint8, "FFB vehicle started")
field("ffb.vehicle_speed", ProtoField.uint8, "FFB vehicle speed")
field("ffb.wheel1", ProtoField.uint8, "FFB wheel byte 1")
field("ffb.wheel2", ProtoField.uint8, "FFB wheel byte 2")
field("ffb.wheel3", ProtoField.uint8, "FFB wheel byte 3")
field("ffb.dynamic2", ProtoField.uint8, "FFB dynamic byte 2")
field("ffb.dynamic3", ProtoField.uint8, "FFB dynamic byte 3")
field("ffb.dynamic4", ProtoField.uint8, "FFB dynamic byte 4")
field("ffb.dynamic5", ProtoField.uint8, "FFB dynamic byte 5")
field("ffb.position", ProtoField.uint16, "FFB position")
field("motion.effect", ProtoField.uint8, "Rumble effect")
field("motion.frequency", ProtoField.uint16, "Rumble frequency (x 4095)")
field("motion.intensity", ProtoField.uint16, "Rumble intensity (x 4095)")
field("motion.dynamic", ProtoField.uint16, "Dynamic parameter (x 4095)")
field("live", ProtoField.bytes, "Live parameters")
-- input frames
field("bi", ProtoField.uint16, "BI word", base.HEX)
field("bi.ch", ProtoField.uint8, "BI channel")
field("ai", ProtoField.int16, "AI raw count")
field("ffb_status", ProtoField.uint8, "FFB status")
field("feedback.status", ProtoField.int8, "Platform status")
field("feedback", ProtoField.uint16, "Platform feedback")
field("reset", ProtoField.bool, "Rig reset command")
-- VIRTUAL modules
field("virtual.param", ProtoField.uint8, "Module parameter byte")
field("virtual.int", ProtoField.int32, "Integer signal")
field("virtual.bits", ProtoField.uint32, "Signal bits", base.HEX)
field("virtual.bit", ProtoField.uint8, "Bit signal")
field("virtual.float", ProtoField.float, "Real signal")
-- motion command
field("cmd.code", ProtoField.uint8, "Command code")
field("cmd.motion_type", ProtoField.uint8, "Motion type")
field("cmd.speed", ProtoField.uint8, "Speed (x 255)")
field("cmd.curve", ProtoField.uint8, "Acceleration curve (x 255)")
field("cmd.optimisation", ProtoField.uint8, "Optimisation type")
field("cmd.frontal", ProtoField.uint8, "Frontal parameter (x 255)")
field("cmd.lateral", ProtoField.uint8, "Lateral parameter (x 255)")
-- calibrator report
field("cal.signals", ProtoField.uint16, "Signals in the report")
field("cal.name", ProtoField.string, "Signal")
field("cal.reading", ProtoField.float, "Reading")
field("cal.value", ProtoField.float, "Value")

local list = {}
for _, v in pairs(f) do list[#list + 1] = v end
zrn.fields = list

zrn.prefs.config = Pref.string("Cabin configuration", "",
  "The cabin's INI file: frames are decoded by the type of the module at their address")

-- Layouts by type. out: BO field (offset, bytes, channels), PWM (offset, count), relay byte,
-- display text (offset, width), force-feedback section (offset, order "A", "B" or the rig's
-- "subset"), motion section (effect byte, frequency and intensity words, dynamic words),
-- live parameters (offset, length). in: BI words, AI (offset, count), FFB status byte,
-- motion feedback base (types 5, 7) or the rig's feedback (type 8).
local layouts = {
  [0] = {len = 32, bo = {4, 2, 16}, pwm = {28, 1}, relay = 30, bi = {2}, ai = {6, 11}},
  [1] = {len = 32, bo = {4, 2, 16}, pwm = {28, 1}, relay = 30, bi = {2}, ai = {6, 11}},
  [2] = {len = 48, bo = {4, 2, 16}, pwm = {28, 1}, relay = 30, ffb = {32, "A"}, bi = {2}, ai = {6, 11}, status = 47},
  [3] = {len = 22, bo = {6, 1, 8}, pwm = {16, 3}, bi = {2, 4}, ai = {8, 7}},
  [4] = {len = 38, bo = {6, 1, 8}, pwm = {16, 3}, ffb = {22, "A"}, bi = {2, 4}, ai = {8, 11}, status = 37},
  [5] = {len = 104, bo = {6, 1, 8}, pwm = {28, 1}, ffb = {30, "B"},
         motion = {56, 58, 60, {46, 48, 50, 52, 54}}, live = {88, 16},
         bi = {2, 4}, ai = {8, 11}, status = 45, feedback = 62},
  [7] = {len = 126, bo = {42, 2, 3}, pwm = {44, 4}, ffb = {52, "B"}, motion = {78, 80, 82, {68, 70, 72, 74, 76}},
         bi = {2, 4}, ai = {6, 18}, status = 67, feedback = 84},
  [8] = {len = 94, bo = {6, 1, 8}, pwm = {28, 3}, ffb = {34, "subset"},
         motion = {58, 60, 62, {44, 46, 48, 50, 52, 54, 56}}, live = {78, 16},
         bi = {2, 4}, ai = {8, 10}, status = 40, rig = true},
  [9] = {len = 34, bo = {6, 1, 8}, pwm = {28, 3}, bi = {2, 4}, ai = {8, 10}},
  [11] = {len = 32, bo = {4, 2, 16}, text = {22, 10}, bi = {2}, ai = {6, 13}},
  [12] = {len = 26, bo = {8, 4, 32}, pwm = {24, 1}, bi = {2, 4, 6}, ai = {12, 7}},
  [13] = {len = 38, bo = {4, 2, 16}, text = {28, 10}, bi = {2}, ai = {6, 16}},
  [14] = {len = 42, bo = {8, 2, 16}, bi = {2, 4, 6}, ai = {10, 16}},
  [15] = {len = 82, bo = {10, 4, 32}, pwm = {54, 4}, text = {62, 20}, bi = {2, 4, 6, 8}, ai = {14, 20}},
  [16] = {len = 44, bo = {8, 2, 16}, pwm = {42, 1}, bi = {2, 4, 6}, ai = {10, 16}},
}
local VIRTUAL_INT, VIRTUAL_MIXED = 99, 100
local byLength = {[1604] = VIRTUAL_INT, [348] = VIRTUAL_MIXED}
for _, t in ipairs({16, 15, 14, 13, 12, 11, 9, 8, 7, 5, 4, 3, 2, 1, 0}) do byLength[layouts[t].len] = t end

-- The cabin's modules from its INI file: address text -> {number, type, port}.
local cabin = {file = nil, modules = {}, ports = {}}

local function trim(s) return (s:gsub("^[%s%z]+", ""):gsub("[%s%z]+$", "")) end

local function loadCabin(path)
  cabin.file, cabin.modules, cabin.ports = path, {}, {}
  if path == "" then return end
  local fh = io.open(path, "rb")
  if not fh then return end
  local sections, current = {}, nil
  for line in fh:lines() do
    line = trim(line)
    local name = line:match("^%[(.*)%]")
    if name then
      name = trim(name):upper()
      if sections[name] then current = nil else sections[name] = {}; current = sections[name] end
    elseif current then
      local k, v = line:match("^([^=]*)=(.*)$")
      if k then
        k = trim(k):upper()
        if current[k] == nil then current[k] = trim(v) end
      end
    end
  end
  fh:close()
  local hw, ip, vp = sections["HW_SETTINGS"] or {}, sections["IP_SETTINGS"] or {}, sections["VP_MAP_SETTINGS"] or {}
  local count = tonumber((hw["MODULE_NUMBER"] or "3"):match("^%-?%d+")) or 0
  for i = 0, count - 1 do
    local addr = ip["IP_" .. i]
    local t = tonumber(((vp["IP_" .. i .. "_TYPE"] or "0"):match("^%-?%d+"))) or 0
    local port = 1234
    if t >= 99 then port = tonumber(((vp["IP_" .. i .. "_PORT"] or "1704"):match("^%-?%d+"))) or 1704 end
    if addr and t >= 0 and not cabin.modules[addr .. ":" .. port] then
      cabin.modules[addr .. ":" .. port] = {number = i, type = t, port = port}
      cabin.ports[port] = true
    end
  end
end

local udp = DissectorTable.get("udp.port")
local registered = {}
local function register(port)
  if not registered[port] then
    udp:add(port, zrn)
    registered[port] = true
  end
end

local function applyPrefs()
  loadCabin(zrn.prefs.config)
  for p in pairs(cabin.ports) do register(p) end
end
zrn.prefs_changed = applyPrefs

local function u8(tvb, o) return tvb(o, 1):uint() end

-- One of a row of little-endian values, shown as "label: value".
local function addNamed(tree, fld, range, label, value)
  tree:add_le(fld, range):set_text(label .. ": " .. tostring(value))
end

-- A bit field and each of its channels as a field of its own (label "BO channel 3: 1").
local function addBits(tree, fieldWord, fieldBit, label, tvb, offset, bytes, channels, first)
  local word = tvb(offset, bytes)
  local item = tree:add_le(fieldWord, word)
  local value = word:le_uint()
  for c = 0, channels - 1 do
    local bit = math.floor(value / 2 ^ c) % 2
    item:add(fieldBit, word, bit):set_text(label .. " channel " .. (first + c) .. ": " .. bit)
  end
end

local ffbOrder = {
  A = {"active", "strength", "speed", "lock", "road1", "road2", "vehicle_started", "vehicle_speed", "wheel2",
       "wheel1", "dynamic4", "dynamic2", "dynamic5", "dynamic3", "wheel3"},
  B = {"active", "strength", "speed", "lock", "road1", "road2", "vehicle_started", "vehicle_speed", "wheel1",
       "wheel2", "dynamic4", "dynamic2", "dynamic5", "dynamic3", "wheel3"},
}

local function outputFrame(tvb, tree, t)
  local L = layouts[t]
  if t == VIRTUAL_INT then
    for n = 0, 199 do
      local r = tvb(804 + 4 * n, 4)
      addNamed(tree, f["virtual.int"], r, "OUTPUT_SIGNAL_BIN" .. n, r:le_int())
    end
    return
  end
  if t == VIRTUAL_MIXED then
    tree:add(f["virtual.param"], tvb(2, 1))
    tree:add(f["virtual.param"], tvb(3, 1))
    addBits(tree, f["virtual.bits"], f["virtual.bit"], "Bit signal", tvb, 12, 4, 32, 0)
    addBits(tree, f["virtual.bits"], f["virtual.bit"], "Bit signal", tvb, 16, 4, 32, 32)
    for n = 0, 21 do
      local r = tvb(60 + 4 * n, 4)
      addNamed(tree, f["virtual.float"], r, "OUTPUT_SIGNAL_FLOAT" .. n, r:le_float())
    end
    tree:add(f["text"], tvb(148, 200), tvb(148, 200):stringz())
    return
  end
  local bo = L.bo
  if bo[2] == 4 then  -- two words
    addBits(tree, f["bo"], f["bo.ch"], "BO", tvb, bo[1], 2, 16, 0)
    addBits(tree, f["bo"], f["bo.ch"], "BO", tvb, bo[1] + 2, 2, bo[3] - 16, 16)
  else
    addBits(tree, f["bo"], f["bo.ch"], "BO", tvb, bo[1], bo[2], bo[3], 0)
  end
  if L.pwm then
    for n = 0, L.pwm[2] - 1 do
      local r = tvb(L.pwm[1] + 2 * n, 2)
      addNamed(tree, f["pwm"], r, "PWM channel " .. n, r:le_uint())
    end
  end
  if L.relay then tree:add(f["relay"], tvb(L.relay, 1)) end
  if L.text then
    local r = tvb(L.text[1], L.text[2])
    tree:add(f["text"], r, r:stringz())
  end
  if L.ffb then
    local s = L.ffb[1]
    local sub = tree:add(zrn, tvb(s, L.ffb[2] == "subset" and 6 or 15), "Force feedback")
    if L.ffb[2] == "subset" then
      for i, name in ipairs({"active", "strength", "speed", "lock"}) do sub:add(f["ffb." .. name], tvb(s + i - 1, 1)) end
      sub:add_le(f["ffb.position"], tvb(s + 4, 2))
    else
      for i, name in ipairs(ffbOrder[L.ffb[2]]) do sub:add(f["ffb." .. name], tvb(s + i - 1, 1)) end
    end
  end
  if L.motion then
    local m = L.motion
    local sub = tree:add(zrn, tvb(m[4][1], m[3] + 2 - m[4][1]), "Motion")
    sub:add(f["motion.effect"], tvb(m[1], 1))
    sub:add_le(f["motion.frequency"], tvb(m[2], 2))
    sub:add_le(f["motion.intensity"], tvb(m[3], 2))
    for i, o in ipairs(m[4]) do addNamed(sub, f["motion.dynamic"], tvb(o, 2), "Dynamic parameter " .. i, tvb(o, 2):le_uint()) end
  end
  if L.live then tree:add(f["live"], tvb(L.live[1], L.live[2])) end
end

local function inputFrame(tvb, tree, t)
  local L = layouts[t]
  if t == VIRTUAL_INT then
    for n = 0, 199 do
      local r = tvb(4 + 4 * n, 4)
      addNamed(tree, f["virtual.int"], r, "INPUT_SIGNAL_BIN" .. n, r:le_int())
    end
    return
  end
  if t == VIRTUAL_MIXED then
    addBits(tree, f["virtual.bits"], f["virtual.bit"], "Bit signal", tvb, 4, 4, 32, 0)
    addBits(tree, f["virtual.bits"], f["virtual.bit"], "Bit signal", tvb, 8, 4, 32, 32)
    for n = 0, 9 do
      local r = tvb(20 + 4 * n, 4)
      addNamed(tree, f["virtual.float"], r, "INPUT_SIGNAL_FLOAT" .. n, r:le_float())
    end
    return
  end
  for i, o in ipairs(L.bi) do addBits(tree, f["bi"], f["bi.ch"], "BI", tvb, o, 2, 16, 16 * (i - 1)) end
  for n = 0, L.ai[2] - 1 do
    local r = tvb(L.ai[1] + 2 * n, 2)
    addNamed(tree, f["ai"], r, "AI channel " .. n, r:le_int())
  end
  if L.status then tree:add(f["ffb_status"], tvb(L.status, 1)) end
  if L.feedback then
    local b = L.feedback
    local sub = tree:add(zrn, tvb(b, 26), "Platform feedback")
    sub:add(f["feedback.status"], tvb(b, 1))
    -- feedback 1 to 13 in index order
    local at = {{b + 1, 1}, {b + 10, 1}, {b + 4, 2}, {b + 6, 2}, {b + 2, 2}, {b + 8, 2}, {b + 12, 2}, {b + 14, 2},
                {b + 16, 2}, {b + 18, 2}, {b + 20, 2}, {b + 22, 2}, {b + 24, 2}}
    for i, p in ipairs(at) do addNamed(sub, f["feedback"], tvb(p[1], p[2]), "Feedback " .. i, tvb(p[1], p[2]):le_uint()) end
  elseif L.rig then
    local sub = tree:add(zrn, tvb(64, 14), "Rig feedback")
    sub:add(f["feedback.status"], tvb(64, 1))
    local at = {{1, 65, 1}, {2, 70, 1}, {5, 66, 2}, {6, 68, 2}, {7, 72, 2}, {8, 74, 2}, {9, 76, 2}}
    for _, p in ipairs(at) do addNamed(sub, f["feedback"], tvb(p[2], p[3]), "Feedback " .. p[1], tvb(p[2], p[3]):le_uint()) end
  end
end

local function hostFrameTo(pinfo)
  if tostring(pinfo.src) == "0.0.0.0" then return true end   -- the monitor's older recordings
  if tostring(pinfo.dst) == "0.0.0.0" then return false end
  -- A declared module at one end only tells the way.
  local to = cabin.modules[tostring(pinfo.dst) .. ":" .. pinfo.dst_port]
  local from = cabin.modules[tostring(pinfo.src) .. ":" .. pinfo.src_port]
  if to and not from then return true end
  if from and not to then return false end
  return pinfo.dst_port ~= 1234 or pinfo.src_port ~= 1234
end

function zrn.dissector(tvb, pinfo, tree)
  if cabin.file ~= zrn.prefs.config then applyPrefs() end
  local n = tvb:len()
  pinfo.cols.protocol = "ZRNTelvo"
  local root = tree:add(zrn, tvb(), "ZRNTelvo")
  if pinfo.dst_port == 1512 and n == 23200 then
    pinfo.cols.info = "Calibrator report"
    local count = 0
    for i = 0, 399 do
      local name = tvb(50 * i, 50):stringz()
      if name == "" then break end
      count = count + 1
    end
    root:add(f["cal.signals"], tvb(0, 0), count)
    for i = 0, count - 1 do
      local slot = root:add(f["cal.name"], tvb(50 * i, 50), tvb(50 * i, 50):stringz())
      slot:add_le(f["cal.reading"], tvb(20000 + 4 * i, 4))
      slot:add_le(f["cal.value"], tvb(21600 + 4 * i, 4))
    end
    return n
  end
  if pinfo.dst_port == 1510 and n == 8 then
    pinfo.cols.info = "Motion command " .. u8(tvb, 0)
    for i, name in ipairs({"code", "motion_type", "speed", "curve", "optimisation", "frontal", "lateral"}) do
      root:add(f["cmd." .. name], tvb(i - 1, 1))
    end
    return n
  end
  -- A module frame: which module, which way, which type.
  local toModule = hostFrameTo(pinfo)
  local decl = cabin.modules[(toModule and tostring(pinfo.dst) .. ":" .. pinfo.dst_port) or
                             (tostring(pinfo.src) .. ":" .. pinfo.src_port)]
  if not toModule and n >= 1 and u8(tvb, 0) == 0x52 then  -- "R"
    pinfo.cols.info = "Rig reset command"
    root:add(f["reset"], tvb(0, 1), true)
    return n
  end
  local t, guessed = nil, false
  if decl then
    t = decl.type
    root:add(f["module"], tvb(0, 0), decl.number)
  else
    t, guessed = byLength[n], true
  end
  root:add(f["direction"], tvb(0, 0), toModule and "host to module" or "module to host")
  if t == nil or (t ~= VIRTUAL_INT and t ~= VIRTUAL_MIXED and layouts[t] == nil) then
    pinfo.cols.info = "Module frame of " .. n .. " bytes, no known layout"
    return n
  end
  local want = (t == VIRTUAL_INT and 1604) or (t == VIRTUAL_MIXED and 348) or layouts[t].len
  root:add(f["type"], tvb(0, 0), t)
  if guessed then root:add(f["type_guessed"], tvb(0, 0), true) end
  if n < want then
    pinfo.cols.info = "Short module frame: " .. n .. " of " .. want .. " bytes"
    return n
  end
  if toModule then
    pinfo.cols.info = "Output frame, type " .. t
    outputFrame(tvb, root, t)
  else
    root:add(f["index"], tvb(1, 1))
    pinfo.cols.info = "Input frame of module " .. tvb(1, 1):int() .. ", type " .. t
    inputFrame(tvb, root, t)
  end
  return n
end

-- The library's ports, and the default port of VIRTUAL modules (others come with the cabin).
for _, p in ipairs({1234, 1510, 1512, 1704}) do register(p) end
