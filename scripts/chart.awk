# The values scripts/chart.sh draws, from a bed (a umockdev device description) and a timeline
# that bmsbed has already accepted, so nothing here judges either file: it only reads values.
#   awk -f chart.awk out=DIR pass=bed BED pass=scan TIMELINE pass=draw TIMELINE
# It writes into DIR a data file per series (N.dat: "seconds value" lines, a blank line where
# the device is gone), "series" (a line per series drawn: N, minimum, maximum, title, y label,
# tab-separated, in panel order), "ticks" (a line per uevent, add or remove step: seconds, a tab,
# its label), "end" (where the time axis ends) and "notes" (a line for each thing left out).

# `text` with the C escapes of an A: line undone. A NUL ends the value, as a read ends there.
function unescape(text,    out, i, c, n, digits) {
    if (index(text, "\\") == 0) {
        return text
    }
    out = ""
    for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c != "\\" || i == length(text)) {
            out = out c
            continue
        }
        c = substr(text, ++i, 1)
        if (c in simple) {
            out = out simple[c]
        } else if (c ~ /[0-7]/) {
            n = 0
            for (digits = 0; digits < 3 && substr(text, i, 1) ~ /[0-7]/; digits++) {
                n = n * 8 + substr(text, i++, 1)
            }
            i--
            if (n == 0) {
                return out
            }
            out = out sprintf("%c", n)
        } else if (c == "x") {
            n = 0
            for (digits = 0; digits < 2 && index(hex, tolower(substr(text, i + 1, 1))) > 0; digits++) {
                n = n * 16 + index(hex, tolower(substr(text, ++i, 1))) - 1
            }
            if (n == 0) {
                return out
            }
            out = out sprintf("%c", n)
        } else {
            out = out "\\" c
        }
    }
    return out
}

function trim(text) {
    sub(/^[ \t\n\r\f\v]+/, "", text)
    sub(/[ \t\n\r\f\v]+$/, "", text)
    return text
}

function basename(path) {
    sub(/.*\//, "", path)
    return path
}

function note(text) {
    print "chart.sh: " text > (out "/notes")
}

# A new series of attribute `attribute` of device `device`, its raw value times `scale` drawn.
function series(device, attribute, scale, title, label) {
    count++
    sdevice[count] = device
    sattribute[count] = attribute
    sscale[count] = scale
    stitle[count] = title
    slabel[count] = label
    want[device SUBSEP attribute] = count
}

# Draws series `s` at `seconds` with the device's raw `value`; false when it is not a number.
function point(s, seconds, value) {
    value = trim(value)
    if (value !~ /^[-+]?[0-9]+$/) {
        return 0
    }
    value = value * sscale[s]
    if (!(s in current) || current[s] != value) {
        printf "%.10g %.10g\n", seconds, value > (out "/" s ".dat")
        if (!(s in low) || value < low[s]) {
            low[s] = value
        }
        if (!(s in high) || value > high[s]) {
            high[s] = value
        }
        current[s] = value
    }
    return 1
}

# The device at `path` in the bed's /sys, named there or through its class link, or "".
function device_of(path) {
    if (path ~ /^\/sys\/devices\//) {
        return substr(path, 5)
    }
    if (path ~ /^\/sys\/class\/[^\/]+\/[^\/]+$/) {
        return classlink[substr(path, 12)]
    }
    return ""
}

# The device at `device` comes (1) or goes (0) at `seconds`, with its series.
function presence(device, here, seconds,    s) {
    present[device] = here
    for (s = 1; s <= count; s++) {
        if (sdevice[s] != device) {
            continue
        }
        if (!here && (s in current)) {
            printf "%.10g %.10g\n\n", seconds, current[s] > (out "/" s ".dat")
            delete current[s]
        } else if (here && ((device SUBSEP sattribute[s]) in initial)) {
            point(s, seconds, initial[device, sattribute[s]])
        }
    }
}

BEGIN {
    simple["n"] = "\n"; simple["t"] = "\t"; simple["r"] = "\r"; simple["a"] = "\a"
    simple["b"] = "\b"; simple["f"] = "\f"; simple["v"] = "\v"; simple["\\"] = "\\"
    simple["\""] = "\""; simple["'"] = "'"
    hex = "0123456789abcdef"
}

pass == "bed" && /^P: / {
    bed = FILENAME
    device = substr($0, 4)
    devices[++ndevices] = device
    next
}
pass == "bed" && /^E: SUBSYSTEM=/ {
    subsystem[device] = substr($0, 14)
    classlink[subsystem[device] "/" basename(device)] = device
    next
}
pass == "bed" && /^A: / {
    name = substr($0, 4)
    sub(/=.*/, "", name)
    initial[device, name] = unescape(substr($0, 5 + length(name)))
    next
}

# What to draw, in panel order, once the bed is read.
function choose(    i, j, n, name, candidate, type, chargers) {
    chosen = 1
    # The supplies by name, as /sys/class/power_supply lists them.
    nsupplies = 0
    for (i = 1; i <= ndevices; i++) {
        if (subsystem[devices[i]] != "power_supply") {
            continue
        }
        for (j = ++nsupplies; j > 1 && basename(supplies[j - 1]) > basename(devices[i]); j--) {
            supplies[j] = supplies[j - 1]
        }
        supplies[j] = devices[i]
    }
    # The system battery: the first of type Battery whose scope is not Device.
    battery = ""
    for (i = 1; i <= nsupplies && battery == ""; i++) {
        if (trim(initial[supplies[i], "type"]) == "Battery" &&
            trim(initial[supplies[i], "scope"]) != "Device") {
            battery = supplies[i]
        }
    }
    if (battery != "") {
        name = basename(battery)
        series(battery, "capacity", 1, name, "capacity (%)")
        series(battery, "voltage_now", 1e-6, name, "voltage (V)")
        series(battery, "current_now", 1e-3, name, "current (mA)")
    }
    # The battery zone, found as the library finds it: the first zone, 0 to 31, of that type.
    zone = ""
    for (n = 0; n <= 31 && zone == ""; n++) {
        candidate = "/devices/virtual/thermal/thermal_zone" n
        type = initial[candidate, "type"]
        sub(/\n$/, "", type)
        if (tolower(type) == "battery") {
            zone = candidate
        }
    }
    if (zone != "") {
        series(zone, "temp", 1e-3, basename(zone), "temperature (°C)")
    }
    chargers = 0
    for (i = 1; i <= nsupplies; i++) {
        if (trim(initial[supplies[i], "type"]) != "Battery") {
            chargers++
            series(supplies[i], "online", 1, basename(supplies[i]), "online")
        }
    }
    if (battery == "") {
        note("no system battery (a supply of type Battery whose scope is not Device):" \
             " no capacity, voltage or current")
    }
    if (zone == "") {
        note("no thermal zone of type battery: no temperature")
    }
    if (chargers == 0) {
        note("no charger (a supply of a type other than Battery): no online")
    }
}

# The first points: what the bed holds at the start, of the devices there at the start.
function start(    i, s) {
    started = 1
    for (i = 1; i <= ndevices; i++) {
        present[devices[i]] = !(devices[i] in absent)
    }
    for (s = 1; s <= count; s++) {
        if (present[sdevice[s]] && ((sdevice[s] SUBSEP sattribute[s]) in initial) &&
            !point(s, 0, initial[sdevice[s], sattribute[s]])) {
            note(bed ": " sdevice[s] "/" sattribute[s] " is not a number")
        }
    }
}

pass == "scan" && !chosen {
    choose()
}
pass == "scan" && $1 !~ /^#/ && ($2 == "add" || $2 == "remove") && !($3 in seen) {
    seen[$3] = 1
    if ($2 == "add") {
        absent[$3] = 1
    }
}

pass == "draw" && !started {
    start()
}
pass == "draw" && NF >= 3 && $1 !~ /^#/ {
    end = $1 + 0
    if ($2 == "set") {
        device = $3
        sub(/\/[^\/]*$/, "", device)
        device = device_of(device)
        if (((device SUBSEP basename($3)) in want) && present[device]) {
            value = $0
            sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]+[^ \t]+[ \t]?/, "", value)
            if (!point(want[device, basename($3)], end, unescape(value))) {
                note(FILENAME ":" FNR ": not a number, not drawn: " value)
            }
        }
    } else if ($2 == "uevent") {
        printf "%.10g\t%s %s\n", end, $3, basename($4) > (out "/ticks")
    } else {
        printf "%.10g\t%s %s\n", end, $2, basename($3) > (out "/ticks")
        presence($3, $2 == "add", end)
    }
}

END {
    if (!chosen) {
        choose()
    }
    if (!started) {
        start()
    }
    # The axis goes a twentieth past the last step, so that its values are seen to hold.
    stop = end > 0 ? end + end / 20 : 1
    printf "%.10g\n", stop > (out "/end")
    printf "" > (out "/series")
    printf "" > (out "/ticks")
    printf "" > (out "/notes")
    for (s = 1; s <= count; s++) {
        if (!(s in low)) {
            note(basename(sdevice[s]) " has no " sattribute[s] ": its " slabel[s] \
                 " panel is left out")
            continue
        }
        if (s in current) {
            printf "%.10g %.10g\n", stop, current[s] > (out "/" s ".dat")
        }
        printf "%d\t%.10g\t%.10g\t%s\t%s\n", s, low[s], high[s], stitle[s], slabel[s] > \
            (out "/series")
    }
}
