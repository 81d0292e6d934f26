# SPDX-License-Identifier: GPL-3.0-or-later
# The helpers the whole-program runs share: waiting for files and windows, and clicking the
# window's controls with xdotool. Source it after setting work, the run's temporary folder.
# shellcheck shell=bash
: "${work:?set work to the temporary folder of the run before sourcing this}"

fail() {
    echo "FAIL: $*" >&2
    if [ -s "$work/morvellan.log" ]; then
        sed 's/^/  morvellan: /' "$work/morvellan.log" >&2
    fi
    if [ -n "${display_server:-}" ]; then
        kill -0 "$display_server" 2>/dev/null && echo "  display server $display_server runs ($DISPLAY)" >&2 ||
            echo "  display server $display_server has ended ($DISPLAY)" >&2
        [ -s "$work/xvfb.log" ] && sed 's/^/  xvfb: /' "$work/xvfb.log" >&2
    fi
    exit 1
}

# Waits (bounded) until a file has content.
wait_for_file() {
    for _ in $(seq 100); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    fail "$2"
}

# Starts Xvfb on a display of its own and exports DISPLAY once the server answers; the server's
# pid is in display_server and children. A server that names its display and then ends (runs in
# parallel, and servers killed on purpose, leave locks and sockets behind) is started again.
# -noreset: an X server resets when its last client leaves, as the check here does, and a program
# that connects during that reset (slow on a loaded machine) is refused.
start_xvfb() {
    local attempt
    for attempt in 1 2 3 4 5; do
        rm -f "$work/display"
        Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp -noreset 4>"$work/display" \
            2>"$work/xvfb.log" &
        display_server=$!
        children+=("$display_server")
        for _ in $(seq 100); do
            if [ -s "$work/display" ]; then
                DISPLAY=":$(head -n 1 "$work/display")"
                export DISPLAY
                xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
            fi
            kill -0 "$display_server" 2>/dev/null || break
            sleep 0.1
        done
        kill "$display_server" 2>/dev/null || true
        echo "Xvfb attempt $attempt did not answer: $(tr '\n' ' ' <"$work/xvfb.log")" >&2
    done
    fail "Xvfb did not start"
}

# The id of the visible window whose name matches, once it is there. A search that runs while
# another window is being destroyed can end in an X error; that only means "not yet".
wait_window() {
    local id
    for _ in $(seq 200); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    fail "no window named '$1' appeared"
}

# Gone means a search that found nothing, not one that ended in an X error.
wait_window_gone() {
    local found
    for _ in $(seq 200); do
        found=$(xdotool search --onlyvisible --name "$1" 2>"$work/search.err") || true
        [ -z "$found" ] && [ ! -s "$work/search.err" ] && return 0
        sleep 0.1
    done
    fail "the window '$1' did not close"
}

# Clicks the middle of a control given in dialog units; the window is 215 x 198 of them.
click_control() {
    # The geometry's every name is local, also those not used here.
    # shellcheck disable=SC2034
    local window=$1 x=$2 y=$3 WIDTH HEIGHT X Y SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((x * WIDTH / 215)) $((y * HEIGHT / 198)) click 1
}

# Clicks a control until the window named comes. A click that arrives while the window still
# waits on the drive is dropped, as it must be, and a person would click again.
click_until_window() {
    local window=$1 x=$2 y=$3 name=$4
    for _ in $(seq 5); do
        click_control "$window" "$x" "$y"
        for _ in $(seq 50); do
            [ -n "$(xdotool search --onlyvisible --name "$name" 2>/dev/null)" ] && return 0
            sleep 0.1
        done
    done
    fail "no window named '$name' appeared"
}

# The demo firmware is for no real model: the window asks about the cross-flash first, with No
# its default. Yes is pressed by its key, as a person who means it would.
answer_cross_flash_yes() {
    wait_window '^Firmware for another model$' >/dev/null
    xdotool key alt+y
    wait_window_gone '^Firmware for another model$'
}
