-- Wireshark dissector for the KORVEX device protocol and the KORVEX reboot datagram.
--
-- Load it for one run with   tshark -X lua_script:korvex.lua -r capture.pcap
-- or install it into Wireshark's Lua plugin folder (cmake --install does).
--
-- A frame, request and reply alike (N = payload length):
--   offset 0      '<'
--   offset 1      '#' in a request, '$' in a reply
--   offset 2      command code, 97 ('a') .. 113 ('q')
--   offset 3      N
--   offset 4..    payload, N bytes
--   offset 4+N    checksum: byte sum of offsets 2 .. 3+N, modulo 256
--   offset 5+N    '>'
-- Requests go to device port 4096 from the program's port 65000; replies come back the
-- other way. The reboot datagram is no frame: 13 fixed bytes to device port 5600.
--
-- The program drops a reply that breaks any of the frame rules without a word, so what
-- it would drop is flagged here as an expert error: that is the first thing an engineer
-- looks for when a device "does not answer". Only what was on the wire is judged: bytes
-- that the capture's snapshot length cut off, or that an ICMP error did not quote, are
-- left unverified, not called missing.
--
-- A datagram on these ports that does not start like a frame (or, on the reboot port, like
-- a reboot datagram) is not claimed, so other dissectors get their chance at it; on any
-- other UDP port a whole, valid frame is recognised by its content.

local DEVICE_PORT = 4096
local LOCAL_PORT = 65000
local REBOOT_PORT = 5600
-- The program reads no more than the first 101 bytes of a received datagram.
local REPLY_WINDOW = 101

local START, REQUEST, REPLY, FINISH = 0x3C, 0x23, 0x24, 0x3E

-- Bit operations: Lua 5.2 has bit32, Wireshark's older builds bring "bit", and from Lua
-- 5.3 on the operators are part of the language (kept in a string so 5.2 can parse this).
local bitops = bit32 or bit
local bxor, band, lshift
if bitops then
    bxor, band, lshift = bitops.bxor, bitops.band, bitops.lshift
else
    bxor, band, lshift = load([[return
        function(a, b) return a ~ b end,
        function(a, b) return a & b end,
        function(a, n) return a << n end]])()
end

-- The names of the program's catalogue (src/protocol/catalogue.h), as Wireshark shows
-- them; the bracketed ones are codes that no request uses. tst_dissector holds this
-- table and the layouts below to the catalogue and the program's payload codecs.
local names = {
    [97] = "Download Settings",
    [98] = "Upload Settings",
    [99] = "Default Configuration",
    [100] = "Login",
    [101] = "Change Password",
    [102] = "Poll",
    [103] = "Logout",
    [104] = "(no use)",
    [105] = "(reply only)",
    [106] = "(reply only)",
    [107] = "Discovery",
    [108] = "Upload Selected Device",
    [109] = "Factory Setting",
    [110] = "(reply only)",
    [111] = "(reply only)",
    [112] = "(reply only)",
    [113] = "(reply only)",
}

-- Wireshark's own checksum status values, so filters read as for any other protocol.
local checksum_status = {[0] = "Bad", [1] = "Good", [2] = "Unverified"}
local STATUS_BAD, STATUS_GOOD, STATUS_UNVERIFIED = 0, 1, 2

-- The most bytes of a reboot command shown as text: a datagram of 64 KB must not become
-- a column of a quarter of a megabyte.
local COMMAND_SHOWN = 16

local korvex = Proto("korvex", "KORVEX Device Protocol")

local f = {
    kind = ProtoField.string("korvex.kind", "Kind"),
    code = ProtoField.uint8("korvex.code", "Code", base.DEC, names),
    length = ProtoField.uint8("korvex.length", "Payload length", base.DEC),
    -- No value of its own: the login requests' payload is the password itself.
    payload = ProtoField.none("korvex.payload", "Payload"),
    data = ProtoField.bytes("korvex.data", "Data"),
    checksum = ProtoField.uint8("korvex.checksum", "Checksum", base.HEX),
    checksum_status = ProtoField.uint8("korvex.checksum.status", "Checksum status", base.DEC,
        checksum_status),
    end_marker = ProtoField.uint8("korvex.end_marker", "End marker", base.HEX),
    trailing = ProtoField.bytes("korvex.trailing", "Trailing data"),
    filler = ProtoField.bytes("korvex.filler", "Filler"),
    reserved = ProtoField.bytes("korvex.reserved", "Reserved"),
    mac = ProtoField.ether("korvex.mac", "MAC address"),
    target_mac = ProtoField.ether("korvex.target_mac", "Target MAC address"),
    ip = ProtoField.ipv4("korvex.ip", "IP address"),
    mask = ProtoField.ipv4("korvex.mask", "Subnet mask"),
    gateway = ProtoField.ipv4("korvex.gateway", "Gateway"),
    firmware = ProtoField.string("korvex.firmware", "Firmware version"),
    status = ProtoField.string("korvex.status", "Status"),
    login_time = ProtoField.string("korvex.login_time", "Login time"),
    password = ProtoField.string("korvex.password", "Password"),
    reboot_header = ProtoField.uint16("korvex.reboot.header", "Header", base.HEX),
    reboot_length = ProtoField.uint8("korvex.reboot.length", "Length", base.DEC),
    reboot_type = ProtoField.uint8("korvex.reboot.type", "Type", base.HEX),
    reboot_command = ProtoField.string("korvex.reboot.command", "Command"),
    reboot_crc = ProtoField.uint16("korvex.reboot.crc", "CRC-16/UMTS", base.HEX),
    reboot_crc_status = ProtoField.uint8("korvex.reboot.crc.status", "CRC status", base.DEC,
        checksum_status),
}
korvex.fields = {}
for _, field in pairs(f) do
    table.insert(korvex.fields, field)
end

local e = {
    truncated = ProtoExpert.new("korvex.truncated", "Datagram too short for a frame",
        expert.group.MALFORMED, expert.severity.ERROR),
    beyond = ProtoExpert.new("korvex.length.beyond", "Declared length beyond the datagram",
        expert.group.MALFORMED, expert.severity.ERROR),
    no_end = ProtoExpert.new("korvex.end_marker.missing", "End marker missing",
        expert.group.MALFORMED, expert.severity.ERROR),
    bad_checksum = ProtoExpert.new("korvex.checksum.bad", "Bad checksum",
        expert.group.CHECKSUM, expert.severity.ERROR),
    unknown_code = ProtoExpert.new("korvex.code.unknown", "Unknown code",
        expert.group.UNDECODED, expert.severity.WARN),
    unexpected_length = ProtoExpert.new("korvex.length.unexpected",
        "Payload length differs from the request's layout",
        expert.group.PROTOCOL, expert.severity.WARN),
    short_payload = ProtoExpert.new("korvex.payload.short",
        "Payload shorter than the fields of this reply",
        expert.group.PROTOCOL, expert.severity.WARN),
    window = ProtoExpert.new("korvex.reply.window",
        "Reply frame longer than the 101 bytes the program reads",
        expert.group.PROTOCOL, expert.severity.WARN),
    trailing = ProtoExpert.new("korvex.trailing.ignored", "Trailing data after the end marker",
        expert.group.PROTOCOL, expert.severity.NOTE),
    neither = ProtoExpert.new("korvex.status.neither",
        "Status is neither success nor failure", expert.group.PROTOCOL, expert.severity.NOTE),
    reboot_crc = ProtoExpert.new("korvex.reboot.crc.bad", "Bad reboot CRC",
        expert.group.CHECKSUM, expert.severity.ERROR),
    reboot_malformed = ProtoExpert.new("korvex.reboot.malformed", "Malformed reboot datagram",
        expert.group.MALFORMED, expert.severity.ERROR),
}
korvex.experts = {}
for _, expert_field in pairs(e) do
    table.insert(korvex.experts, expert_field)
end

korvex.prefs.show_passwords = Pref.bool("Show passwords", false,
    "Show the password text of login and change-password requests. Off, a password is "
    .. "shown only by its length; the capture file itself still holds its bytes.")

local function byte_at(tvb, offset)
    return tvb(offset, 1):uint()
end

local function mac_text(tvb, offset)
    local parts = {}
    for i = 0, 5 do
        parts[#parts + 1] = string.format("%02X", byte_at(tvb, offset + i))
    end
    return table.concat(parts, "-")
end

local function quad_text(tvb, offset)
    return string.format("%d.%d.%d.%d", byte_at(tvb, offset), byte_at(tvb, offset + 1),
        byte_at(tvb, offset + 2), byte_at(tvb, offset + 3))
end

-- Printable ASCII as it stands, anything else as \xNN: a column or a field must stay
-- valid text whatever bytes a device sent.
local function printable(text)
    return (string.gsub(text, "[^\32-\126]", function(c)
        return string.format("\\x%02X", string.byte(c))
    end))
end

-- Two digits at least, as the main window shows login time values (5 is 05, 123 stays).
local function two_digits(value)
    return string.format("%02d", value)
end

-- The minor number keeps its last two digits only, as the firmware label shows it.
local function firmware_text(major, minor)
    return string.format("%d.%s", major, string.sub("00" .. minor, -2))
end

-- Payload layouts. Each entry is {offset, size, decoder}; a decoder adds its item to the
-- tree and may return a word for the info column. Offsets count from the first payload
-- byte. A field that the datagram does not reach is left out: for a request the length
-- expert says so, for a reply the short-payload one.

local function as(field)
    return function(tree, tvb, offset, size)
        tree:add(field, tvb(offset, size))
    end
end

local function shown(field, text_of)
    return function(tree, tvb, offset, size)
        tree:add(field, tvb(offset, size))
        return text_of(tvb, offset)
    end
end

local function status(tree, tvb, offset, size)
    local a, b = byte_at(tvb, offset), byte_at(tvb, offset + 1)
    local word = "neither"
    if a == 0xFF and b == 0xFF then
        word = "success"
    elseif a == 0 and b == 0 then
        word = "failure"
    end
    local item = tree:add(f.status, tvb(offset, size), word)
    if word == "neither" then
        item:add_proto_expert_info(e.neither,
            string.format("Status %02X %02X is neither success (FF FF) nor failure (00 00)", a, b))
    end
    return word
end

local function login_time(tree, tvb, offset, size)
    local text = two_digits(byte_at(tvb, offset)) .. ":" .. two_digits(byte_at(tvb, offset + 1))
    tree:add(f.login_time, tvb(offset, size), text)
    return text
end

local function firmware(tree, tvb, offset, size)
    local text = firmware_text(byte_at(tvb, offset), byte_at(tvb, offset + 1))
    tree:add(f.firmware, tvb(offset, size), text)
    return "firmware " .. text
end

local function password(label)
    return function(tree, tvb, offset, size)
        local value = string.format("(%d bytes)", size)
        if korvex.prefs.show_passwords then
            -- The program pads a password with blanks in front to its 12 bytes.
            value = printable((string.gsub(tvb(offset, size):raw(), "^ +", "")))
        end
        tree:add(f.password, tvb(offset, size), value):set_text(label .. ": " .. value)
    end
end

local FILLER = {{0, 2, as(f.filler)}}
local SETTINGS = {
    {0, 6, shown(f.mac, mac_text)},
    {6, 4, shown(f.ip, quad_text)},
    {10, 4, as(f.mask)},
    {14, 4, as(f.gateway)},
}

local requests = {
    [97] = {size = 2, fields = FILLER},
    [98] = {size = 27, fields = {
        {0, 6, as(f.reserved)},
        {6, 4, shown(f.ip, quad_text)},
        {10, 4, as(f.mask)},
        {14, 4, as(f.gateway)},
        {18, 9, as(f.reserved)},
    }},
    [99] = {size = 2, fields = FILLER},
    [100] = {size = 12, fields = {{0, 12, password("Password")}}},
    [101] = {size = 24, fields = {
        {0, 12, password("Old password")},
        {12, 12, password("New password")},
    }},
    [102] = {size = 2, fields = FILLER},
    [103] = {size = 2, fields = FILLER},
    [107] = {size = 2, fields = FILLER},
    [108] = {size = 82, fields = {
        {0, 6, shown(f.target_mac, mac_text)},
        {6, 6, as(f.mac)},
        {12, 4, shown(f.ip, quad_text)},
        {16, 4, as(f.mask)},
        {20, 4, as(f.gateway)},
        {24, 58, as(f.reserved)},
    }},
    [109] = {size = 6, fields = {{0, 6, shown(f.target_mac, mac_text)}}},
}

-- Replies carry no length check in the program: it reads its fixed positions, so only a
-- payload too short for them matters.
local replies = {
    [97] = {fields = {
        SETTINGS[1], SETTINGS[2], SETTINGS[3], SETTINGS[4],
        {18, 10, as(f.reserved)},
        {28, 2, firmware},
    }},
    [100] = {fields = {{0, 2, status}}},
    [101] = {fields = {{0, 2, status}}},
    [102] = {fields = {{0, 2, status}, {2, 2, login_time}}},
    [107] = {fields = SETTINGS},
}

-- Decodes the fields that lie within the first `available` payload bytes. Also says
-- whether the declared length `n` leaves out a field of the layout: a reply shorter than
-- its fields, whatever the capture kept of it.
local function decode_payload(tree, tvb, start, available, n, layout)
    local words = {}
    local short = false
    for _, field in ipairs(layout.fields) do
        local offset, size, decoder = field[1], field[2], field[3]
        if offset + size <= available then
            local word = decoder(tree, tvb, start + offset, size)
            if word then
                words[#words + 1] = word
            end
        end
        if offset + size > n then
            short = true
        end
    end
    return words, short
end

local function info_name(code)
    local name = names[code]
    if not name then
        return "Code " .. code
    elseif string.sub(name, 1, 1) == "(" then
        return code .. " " .. name
    end
    return name
end

-- What the capture holds of a datagram. `captured` bytes can be read; `wire` is how long
-- the datagram was on the wire, nil when nobody knows: an ICMP error quotes the start of
-- a datagram and not its length. A byte past `captured` but within `wire` was there and
-- cannot be judged; one past `wire` was never sent.
local function extent(tvb, pinfo)
    local captured = tvb:len()
    if pinfo.in_error_pkt then
        return captured, nil, "Quoted in part"
    end
    local wire = tvb:reported_len()
    if captured < wire then
        return captured, wire, "Cut by the capture"
    end
    return captured, wire, nil
end

-- Whether offset `at` was on the wire: true, false, or nil when it cannot be told.
local function sent(at, wire)
    if wire == nil then
        return nil
    end
    return at < wire
end

local function dissect_frame(tvb, pinfo, root)
    local captured, wire, cut = extent(tvb, pinfo)
    local notes = {}
    local is_request = byte_at(tvb, 1) == REQUEST
    local kind = is_request and "request" or "reply"
    root:add(f.kind, tvb(0, 2), kind)
    local title = is_request and "Request" or "Reply"
    if captured < 4 then
        if sent(3, wire) == false then
            root:add_proto_expert_info(e.truncated,
                string.format("%d bytes: no room for the code and the length", wire))
            pinfo.cols.info:set(title .. " [Truncated]")
        else
            pinfo.cols.info:set(title .. " [" .. cut .. "]")
        end
        return
    end

    local code = byte_at(tvb, 2)
    local n = byte_at(tvb, 3)
    local code_item = root:add(f.code, tvb(2, 1))
    if not names[code] then
        code_item:add_proto_expert_info(e.unknown_code,
            string.format("Code %d is outside the catalogue (97..113)", code))
    end
    local length_item = root:add(f.length, tvb(3, 1))
    root:append_text(string.format(", %s %s", title, info_name(code)))

    if sent(3 + n, wire) == false then
        length_item:add_proto_expert_info(e.beyond, string.format(
            "Declared payload of %d bytes, but the datagram holds %d after the header",
            n, wire - 4))
        notes[#notes + 1] = "Truncated"
    end

    local available = math.min(n, captured - 4)
    local words = {}
    if available > 0 then
        local payload_item = root:add(f.payload, tvb(4, available))
        payload_item:append_text(available == 1 and ", 1 byte"
            or string.format(", %d bytes", available))
        local layout = (is_request and requests or replies)[code]
        if not layout then
            payload_item:add(f.data, tvb(4, available))
        else
            local short
            words, short = decode_payload(payload_item, tvb, 4, available, n, layout)
            if is_request and layout.size ~= n then
                length_item:add_proto_expert_info(e.unexpected_length, string.format(
                    "A %s request carries %d payload bytes, this one declares %d",
                    names[code], layout.size, n))
            elseif short and not is_request and sent(3 + n, wire) ~= false then
                payload_item:add_proto_expert_info(e.short_payload)
            end
        end
    end

    if n + 5 <= captured then
        local sum = (code + n) % 256
        for i = 4, 3 + n do
            sum = (sum + byte_at(tvb, i)) % 256
        end
        local stated = byte_at(tvb, 4 + n)
        local item = root:add(f.checksum, tvb(4 + n, 1))
        local good = stated == sum
        root:add(f.checksum_status, good and STATUS_GOOD or STATUS_BAD):set_generated()
        if not good then
            item:append_text(string.format(" [should be 0x%02x]", sum))
            item:add_proto_expert_info(e.bad_checksum,
                string.format("Checksum 0x%02x, the bytes sum to 0x%02x", stated, sum))
            notes[#notes + 1] = "Bad checksum"
        end
    elseif sent(4 + n, wire) ~= false then
        root:add(f.checksum_status, STATUS_UNVERIFIED):set_generated()
    end

    local where = string.format("offset %d", 5 + n)
    if n + 6 <= captured then
        local end_item = root:add(f.end_marker, tvb(5 + n, 1))
        if byte_at(tvb, 5 + n) == FINISH then
            if not is_request and n + 6 > REPLY_WINDOW then
                root:add_proto_expert_info(e.window, string.format(
                    "The end marker sits at offset %d; the program reads offsets 0 to 100 "
                    .. "only and so drops this reply", 5 + n))
                notes[#notes + 1] = "Beyond the receive window"
            end
            if wire and wire > n + 6 then
                local rest = wire - (n + 6)
                local item = root
                if captured > n + 6 then
                    item = root:add(f.trailing, tvb(n + 6, captured - (n + 6)))
                end
                item:add_proto_expert_info(e.trailing, string.format(
                    "%d bytes after the end marker, which the receiver ignores", rest))
            end
        else
            end_item:add_proto_expert_info(e.no_end,
                string.format("0x%02x instead of \">\" at %s", byte_at(tvb, 5 + n), where))
            notes[#notes + 1] = "No end marker"
        end
    elseif sent(5 + n, wire) == false then
        root:add_proto_expert_info(e.no_end,
            string.format("No \">\" at %s: the datagram ends before it", where))
        notes[#notes + 1] = "No end marker"
    end
    if cut and captured < n + 6 then
        notes[#notes + 1] = cut
    end

    local info = title .. " " .. info_name(code)
    if #words > 0 then
        info = info .. " " .. table.concat(words, " ")
    end
    for _, note in ipairs(notes) do
        info = info .. " [" .. note .. "]"
    end
    pinfo.cols.info:set(info)
end

-- CRC-16/UMTS: polynomial 0x8005, initial value 0, no reflection, no final XOR.
local function crc16_umts(tvb, offset, size)
    local crc = 0
    for i = offset, offset + size - 1 do
        crc = bxor(crc, lshift(byte_at(tvb, i), 8))
        for _ = 1, 8 do
            if band(crc, 0x8000) ~= 0 then
                crc = band(bxor(lshift(crc, 1), 0x8005), 0xFFFF)
            else
                crc = band(lshift(crc, 1), 0xFFFF)
            end
        end
    end
    return crc
end

-- 00 01, the datagram's length, 02, a command text ("SWRESET"), then the CRC of all the
-- bytes before it, high byte first.
local function dissect_reboot(tvb, pinfo, root)
    local captured, wire, cut = extent(tvb, pinfo)
    root:append_text(", Reboot")
    if wire and wire < 6 then
        root:add_proto_expert_info(e.reboot_malformed,
            string.format("%d bytes: too short for a reboot datagram", wire))
        pinfo.cols.info:set("Reboot [Truncated]")
        return
    end
    root:add(f.reboot_header, tvb(0, 2))
    if captured < 4 then
        pinfo.cols.info:set("Reboot [" .. cut .. "]")
        return
    end
    local length_item = root:add(f.reboot_length, tvb(2, 1))
    if wire and byte_at(tvb, 2) ~= wire then
        length_item:add_proto_expert_info(e.reboot_malformed,
            string.format("States %d bytes, the datagram holds %d", byte_at(tvb, 2), wire))
    end
    root:add(f.reboot_type, tvb(3, 1))
    -- Without its length, a quoted datagram is taken to be as long as it says it is.
    local length = wire or byte_at(tvb, 2)
    local command = ""
    local command_end = math.min(math.max(length - 2, 4), captured)
    if command_end > 4 then
        local size = command_end - 4
        command = printable(tvb(4, math.min(size, COMMAND_SHOWN)):raw())
        if size > COMMAND_SHOWN or command_end < length - 2 then
            command = command .. "..."
        end
        root:add(f.reboot_command, tvb(4, size), command)
    end
    local info = "Reboot " .. command
    if length >= 6 and length <= captured then
        local stated = tvb(length - 2, 2):uint()
        local crc = crc16_umts(tvb, 0, length - 2)
        local item = root:add(f.reboot_crc, tvb(length - 2, 2))
        local good = stated == crc
        root:add(f.reboot_crc_status, good and STATUS_GOOD or STATUS_BAD):set_generated()
        if not good then
            item:append_text(string.format(" [should be 0x%04x]", crc))
            item:add_proto_expert_info(e.reboot_crc,
                string.format("CRC 0x%04x, the bytes give 0x%04x", stated, crc))
            info = info .. " [Bad CRC]"
        end
    else
        root:add(f.reboot_crc_status, STATUS_UNVERIFIED):set_generated()
        info = info .. " [" .. (cut or "Truncated") .. "]"
    end
    pinfo.cols.info:set(info)
end

-- The first two bytes tell a frame ("<#", "<$") and a reboot datagram (00 01) from
-- anything else; without them nothing can be told.
local function looks_like_frame(tvb)
    if tvb:len() < 2 or byte_at(tvb, 0) ~= START then
        return false
    end
    local marker = byte_at(tvb, 1)
    return marker == REQUEST or marker == REPLY
end

local function looks_like_reboot(tvb)
    return tvb:len() >= 2 and byte_at(tvb, 0) == 0x00 and byte_at(tvb, 1) == 0x01
end

local function claim(tvb, pinfo, tree, dissect)
    pinfo.cols.protocol = "KORVEX"
    dissect(tvb, pinfo, tree:add(korvex, tvb()))
    return tvb:len()
end

function korvex.dissector(tvb, pinfo, tree)
    -- The program sends the reboot datagram from its own port 65000, so the device port
    -- tells it from a frame.
    if pinfo.dst_port == REBOOT_PORT then
        if looks_like_reboot(tvb) then
            return claim(tvb, pinfo, tree, dissect_reboot)
        end
        return 0
    end
    if looks_like_frame(tvb) then
        return claim(tvb, pinfo, tree, dissect_frame)
    end
    return 0
end

-- On another port only a whole frame counts: markers, a code of the catalogue, the end
-- marker where the length puts it and a checksum that adds up. Anything less is too
-- likely to be some other protocol's bytes.
local function heuristic(tvb, pinfo, tree)
    local length = tvb:len()
    if length < 6 or not looks_like_frame(tvb) or not names[byte_at(tvb, 2)] then
        return false
    end
    local n = byte_at(tvb, 3)
    if n + 6 > length or byte_at(tvb, 5 + n) ~= FINISH then
        return false
    end
    local sum = 0
    for i = 2, 3 + n do
        sum = (sum + byte_at(tvb, i)) % 256
    end
    if sum ~= byte_at(tvb, 4 + n) then
        return false
    end
    claim(tvb, pinfo, tree, dissect_frame)
    return true
end

local udp = DissectorTable.get("udp.port")
udp:add(DEVICE_PORT, korvex)
udp:add(LOCAL_PORT, korvex)
udp:add(REBOOT_PORT, korvex)
korvex:register_heuristic("udp", heuristic)
