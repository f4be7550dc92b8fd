#!/usr/bin/env bash
# Scratch tool, not a test: drives two builds of the program under Xvfb with
# the same user scenarios and shows where what they save, put on the
# clipboard or ask differs.
#   compare_old_new.sh OLD_PROGRAM NEW_PROGRAM [SCENARIO...]
# Results go to $OUT (default /tmp/compare_old_new): OUT/old/NAME/*, OUT/new/NAME/*.
set -o pipefail

old=$1
new=$2
shift 2
out=${OUT:-/tmp/compare_old_new}
here=$(cd "$(dirname "$0")" && pwd)

# ---------------------------------------------------------------- helpers
# (they run inside one side's display; $res is the scenario's result folder)

waitFor() { # condition [tenths]
    for _ in $(seq "${2:-50}"); do
        if eval "$1"; then return 0; fi
        sleep 0.1
    done
    return 1
}
visible() { xwininfo -name "$1" 2>/dev/null | grep -q IsViewable; }
mainId() { xdotool search --onlyvisible --name '^Tavrinel 1.01$' 2>/dev/null | head -1; }
focusMain() {
    local w
    w=$(mainId)
    [ -n "$w" ] && xdotool windowfocus --sync "$w" 2>/dev/null
    sleep 0.05
}
focusWindow() { # title
    local w
    waitFor "visible '$1'" || { note "no window '$1'"; return 1; }
    w=$(xdotool search --onlyvisible --name "^$1\$" | head -1)
    xdotool windowfocus --sync "$w" 2>/dev/null
    sleep 0.1
}
note() { echo "$*" >>"$res/log"; }
windows() { # names of the program's visible windows
    local w
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        xdotool getwindowname "$w"
    done | grep -v '^$' | sort | tr '\n' ',' | sed 's/,$//'
}
k() { focusMain; xdotool key --delay 40 "$@"; sleep 0.15; }
t() { focusMain; xdotool type --delay 40 "$1"; sleep 0.15; }
# Menus by mouse: the titles sit at fixed places of the menu bar.
menuAt() { # x offset
    local info x y
    info=$(xwininfo -name "Tavrinel 1.01")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    focusMain
    xdotool mousemove $((x + $1)) $((y + 8)) click 1
    waitFor '[ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -ge 2 ]' 20
    sleep 0.25
}
fileMenu() { menuAt 19; xdotool key "$1"; sleep 0.3; } # n o s a q
editMenu() { # Cut Copy Paste "Select All"
    menuAt 54
    case $1 in
    Cut) xdotool key Down Return ;;
    Copy) xdotool key Down Down Return ;;
    Paste) xdotool key Down Down Down Return ;;
    SelectAll) xdotool key Up Return ;;
    esac
    sleep 0.3
}
textMenu() { # Encrypt Decrypt
    menuAt 91
    case $1 in
    Encrypt) xdotool key Down Return ;;
    Decrypt) xdotool key Down Down Return ;;
    esac
    sleep 0.4
    note "after $1: $(windows)"
}
# The Edit menu as it is drawn, to compare enabled items between the sides.
editMenuShot() { # name
    menuAt 54
    import -window root "$res/menu-$1.png" 2>/dev/null
    md5sum <"$res/menu-$1.png" | cut -c1-12 >>"$res/menus"
    xdotool key Escape
    sleep 0.2
}
password() { # text: types it into the password field, then Shift+Tab back
    k Tab
    t "$1"
    k shift+Tab
}
answer() { # key for the box that may be up (Return=Yes/Ok, n=No, Escape=Cancel)
    if waitFor "visible Confirm" 10; then
        note "box Confirm up; answered $1"
        focusWindow Confirm
        xdotool key "$1"
        sleep 0.3
        return 0
    fi
    return 1
}
dialogName() { # title path: types a path into an open file dialog
    focusWindow "$1" || return 1
    xdotool type --delay 5 "$2"
    xdotool key Return
    sleep 0.4
}
openFile() { # path [answer to the save question]
    fileMenu o
    dialogName Open "$1"
    if [ $# -ge 2 ]; then answer "$2"; fi
    note "after open: $(windows)"
}
saveAs() { # path
    fileMenu a
    dialogName "Save As" "$1"
    note "after save as: $(windows)"
}
clip() { # printf format: another program's clipboard text, served until taken back
    clipTarget UTF8_STRING "$1"
}
clipTarget() { # target, printf format: served under that one target
    printf "$2" >"$work/clip.data"
    xclip -selection clipboard -t "$1" -i -quiet <"$work/clip.data" >/dev/null 2>&1 &
    helpers+=("$!")
    sleep 0.3
}
readClipboard() { # prefix: what another program now finds on the clipboard
    timeout 3 xclip -o -selection clipboard -t TARGETS 2>/dev/null | sort | tr '\n' ' ' >"$res/$1.targets"
    timeout 3 xclip -o -selection clipboard -t text/plain 2>/dev/null | xxd -p | tr -d '\n' >"$res/$1.text"
    timeout 3 xclip -o -selection clipboard -t application/x-tavrinel-bytes 2>/dev/null |
        xxd -p | tr -d '\n' >"$res/$1.bytes"
}
readPrimary() {
    timeout 3 xclip -o -selection primary -t text/plain 2>/dev/null | xxd -p | tr -d '\n' >"$res/primary.text"
}
file() { # name, printf format: a file of the scenario's folder
    printf "$2" >"$work/$1"
}

# What every scenario ends with: the clipboard as left, the whole text (by
# the Edit menu, which marks nothing changed), whether Quit asks, the saved
# bytes.
finish() {
    local w
    note "at end: $(windows)"
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        if [ "$(xdotool getwindowname "$w")" != "Tavrinel 1.01" ]; then
            xdotool windowfocus --sync "$w" 2>/dev/null
            xdotool key Escape
            sleep 0.3
        fi
    done
    readClipboard clip
    readPrimary
    clip marker
    editMenu SelectAll
    editMenu Copy
    sleep 0.2
    timeout 3 xclip -o -selection clipboard -t application/x-tavrinel-bytes 2>/dev/null |
        xxd -p | tr -d '\n' >"$res/text.bytes"
    if [ "$(timeout 3 xclip -o -selection clipboard 2>/dev/null)" = marker ]; then
        echo "(nothing copied)" >"$res/text.bytes"
    fi
    fileMenu q
    if answer Escape; then
        echo asks >"$res/quit"
        saveAs "$work/final.txt"
        xxd -p "$work/final.txt" 2>/dev/null | tr -d '\n' >"$res/save.bytes"
    else
        echo "no question; $(windows)" >"$res/quit"
    fi
}

# ---------------------------------------------------------------- scenarios

sc_type_letters() { t 'Hello, World! 0123456789 ~`@#$%^&*()_+-=[]{};:",.<>/?|\'; }
sc_type_latin1() { t 'café Ü ß ñ £ © ½'; }
sc_type_euro() { t 'a€b'; }
sc_type_outside() { t 'aāb'; }
sc_type_emoji() { t 'x😀y'; }
sc_enter_lines() { t 'one'; k Return; t 'two'; k KP_Enter; t 'three'; k shift+Return; t 'four'; }
sc_backspace() { t 'abc'; k Return; t 'de'; k BackSpace BackSpace BackSpace BackSpace; t 'X'; }
sc_delete_at_crlf() { t 'abc'; k Return; t 'def'; k Up End Delete; t 'X'; }
sc_delete_selection() { t 'abc'; k Return; t 'def'; k Home shift+Up Delete; t 'X'; }
sc_backspace_selection() { t 'abcdef'; k shift+Left shift+Left BackSpace; t 'X'; }
sc_ctrl_backspace() { t 'foo, bar baz'; k ctrl+BackSpace ctrl+BackSpace; t 'X'; }
sc_ctrl_delete() { t 'foo, bar baz'; k ctrl+Home ctrl+Delete; t 'X'; k ctrl+Delete; t 'Y'; }
sc_ctrl_k() { t 'abc def'; k Return; t 'ghi'; k ctrl+Home Right ctrl+k; t 'X'; k ctrl+k; t 'Y'; }
sc_ctrl_u() { t 'abc def'; k ctrl+u; t 'X'; }
sc_escape_only() { k Escape; }
sc_tab_focus() { t 'ab'; k Tab; t 'pw'; k shift+Tab; t 'c'; }
sc_tab_nothing_else() { k Tab; k shift+Tab; }
sc_ctrl_tab() { t 'ab'; k ctrl+Tab; t 'c'; }
sc_undo_typing() { t 'abc def ghi'; k ctrl+z; t 'X'; }
sc_undo_typing_twice() { t 'abc def ghi'; k ctrl+z ctrl+z; t 'X'; }
sc_undo_all_typing() { t 'ab cd'; k ctrl+z ctrl+z ctrl+z ctrl+z; }
sc_undo_punct() { t 'a.b,c'; k ctrl+z; }
sc_undo_after_move() { t 'abc'; k Left Right; t 'def'; k ctrl+z; }
sc_undo_enter() { t 'ab'; k Return; t 'cd'; k ctrl+z; k ctrl+z; }
sc_undo_backspace_run() { t 'abcdef'; k BackSpace BackSpace BackSpace; k ctrl+z; }
sc_undo_delete_run() { t 'abcdef'; k Home Delete Delete Delete; k ctrl+z; }
sc_redo_ctrl_y() { t 'abc def'; k ctrl+z ctrl+y; }
sc_redo_ctrl_shift_z() { t 'abc def'; k ctrl+z ctrl+shift+z; }
sc_undo_caret() { t 'abc def'; k Home; t 'Q'; k End; k ctrl+z; t 'X'; }
sc_redo_caret() { t 'abc'; k ctrl+z ctrl+shift+z; k ctrl+Home; t 'X'; }
sc_undo_paste() {
    clip 'PASTE'
    t 'ab'
    k ctrl+v
    k ctrl+z
    t 'X'
}
sc_undo_paste_over_selection() {
    clip 'P'
    t 'abcd'
    k shift+Left shift+Left ctrl+v ctrl+z
    t 'X'
}
sc_undo_encrypt() { t 'secret'; password pw; textMenu Encrypt; k ctrl+z; }
sc_undo_encrypt_redo() { t 'secret'; textMenu Encrypt; k ctrl+z ctrl+shift+z; }
sc_undo_decrypt() { t 'secret'; password pw; textMenu Encrypt; password pw; textMenu Decrypt; k ctrl+z; }
sc_undo_after_open() {
    file a.txt 'one\r\ntwo'
    openFile "$work/a.txt"
    k ctrl+z
    t 'X'
}
sc_undo_typing_after_open() {
    file a.txt 'one\r\ntwo'
    openFile "$work/a.txt"
    k ctrl+End
    t 'X'
    k ctrl+z ctrl+z
}
sc_undo_to_start() { t 'a'; k ctrl+z; }
sc_undo_nothing() { k ctrl+z; }
sc_ctrl_c_nothing() { k ctrl+c; }
sc_nav_home_end() { t 'abc def'; k Home; t 'X'; k End; t 'Y'; }
sc_nav_ctrl_home_end() { t 'ab'; k Return; t 'cd'; k ctrl+Home; t 'X'; k ctrl+End; t 'Y'; }
sc_nav_arrows() { t 'abc'; k Return; t 'de'; k Up; t 'X'; k Down Right; t 'Y'; k Left Left Left; t 'Z'; }
sc_nav_up_down_column() { t 'abcdef'; k Return; t 'ab'; k Return; t 'abcdef'; k Up Up; t 'X'; }
sc_nav_up_first_line() { t 'abc'; k Left Up; t 'X'; }
sc_nav_down_last_line() { t 'abc'; k Home Right Down; t 'X'; }
sc_nav_right_crlf() { t 'ab'; k Return; t 'cd'; k ctrl+Home End Right; t 'X'; }
sc_nav_shift_arrows() { t 'abc'; k Return; t 'def'; k shift+Left shift+Up; t 'X'; }
sc_nav_shift_home() { t 'abc def'; k Left shift+Home; t 'X'; }
sc_nav_shift_end() { t 'abc def'; k Home Right shift+End; t 'X'; }
sc_nav_ctrl_shift_home() { t 'ab'; k Return; t 'cd'; k Left ctrl+shift+Home; t 'X'; }
sc_nav_left_collapses() { t 'abcdef'; k shift+Left shift+Left Left; t 'X'; }
sc_nav_right_collapses() { t 'abcdef'; k Home shift+Right shift+Right Right; t 'X'; }
sc_nav_up_collapses() { t 'abc'; k Return; t 'def'; k shift+Left shift+Left Up; t 'X'; }
sc_word_right() { t 'foo, bar.baz qux'; k ctrl+Home ctrl+Right; t '1'; k ctrl+Right; t '2'; k ctrl+Right; t '3'; }
sc_word_left() { t 'foo, bar.baz qux'; k ctrl+Left; t '1'; k ctrl+Left ctrl+Left; t '2'; k ctrl+Left; t '3'; }
sc_word_across_lines() { t 'foo  '; k Return; t '  bar'; k ctrl+Home ctrl+Right ctrl+Right; t 'X'; k ctrl+End ctrl+Left ctrl+Left; t 'Y'; }
sc_word_shift_select() { t 'abc def ghi'; k ctrl+Home ctrl+shift+Right; t 'X'; }
sc_page_down() {
    for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25; do t "l$i"; k Return; done
    k ctrl+Home Next
    t 'X'
    k Next
    t 'Y'
    k Prior
    t 'Z'
}
sc_wrap_home_end() {
    t 'The quick brown fox jumps over the lazy dog and keeps running far away into the hills beyond'
    k Home
    t 'X'
    k End
    t 'Y'
    k Up
    t 'Z'
}
sc_wrap_long_word() {
    t 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'
    k Home
    t 'X'
}
sc_ctrl_a_type() { t 'abc'; k Return; t 'def'; k ctrl+a; t 'X'; }
sc_ctrl_a_delete() { t 'abc'; k ctrl+a Delete; }
sc_cut_copy_paste() { t 'abc def'; k shift+Home ctrl+x; t 'Z'; k ctrl+v ctrl+v; }
sc_copy_keys() { t 'ab'; k Return; t 'cd'; k ctrl+a ctrl+c End; t 'X'; }
sc_copy_ctrl_insert() { t 'ab'; k Return; t 'cd'; k shift+Home ctrl+Insert End; }
sc_cut_shift_delete() { t 'abcdef'; k shift+Left shift+Left shift+Delete; t 'X'; k shift+Insert; }
sc_cut_no_selection() { t 'abc'; k ctrl+x; t 'X'; }
sc_menu_cut_copy_paste() { t 'abc'; editMenu SelectAll; editMenu Cut; t 'X'; editMenu Paste; editMenu Paste; }
sc_menu_copy_only() { t 'abc'; editMenu SelectAll; editMenu Copy; }
sc_menu_paste_empty() { t 'abc'; clip ''; editMenu Paste; }
sc_paste_lf() { clip 'x\ny\n'; t 'a'; k ctrl+v; t 'b'; }
sc_paste_crlf() { clip 'x\r\ny\r\n'; k ctrl+v; }
sc_paste_cr() { clip 'x\ry\r'; k ctrl+v; }
sc_paste_mixed() { clip 'a\r\rb\n\nc\r\n\nd\n\re'; k ctrl+v; }
sc_paste_tabs() { clip 'a\tb\t\tc'; k ctrl+v; }
sc_paste_euro() { clip 'x€y'; k ctrl+v; }
sc_paste_outside() { clip 'aāb—c'; k ctrl+v; }
sc_paste_emoji() { clip 'a😀b'; k ctrl+v; }
sc_paste_nul() { clip 'a\0b'; k ctrl+v; }
sc_paste_nul_first() { clip '\0ab'; t 'x'; k ctrl+v; }
sc_paste_controls() { clip 'a\001\002\033\177b'; k ctrl+v; }
sc_paste_c1() { clip 'a\xc2\x80\xc2\x81\xc2\x9fb'; k ctrl+v; }
sc_paste_linesep() { clip 'a\xe2\x80\xa8b\xe2\x80\xa9c'; k ctrl+v; }
sc_paste_latin1_string() { clipTarget STRING 'caf\xe9'; k ctrl+v; }
sc_paste_html_only() { clipTarget text/html '<b>x</b>'; t 'a'; k ctrl+v; }
sc_paste_middle() {
    printf 'P' >"$work/p.data"
    xclip -selection primary -i -quiet <"$work/p.data" >/dev/null 2>&1 &
    helpers+=("$!")
    sleep 0.3
    t 'abc'
    local info x y
    info=$(xwininfo -name "Tavrinel 1.01")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    xdotool mousemove $((x + 3)) $((y + 30)) click 2
    sleep 0.3
}
sc_paste_own_bytes() { file a.txt 'a\rb\nc\x80\xff'; openFile "$work/a.txt"; k ctrl+a ctrl+c ctrl+End ctrl+v; }
sc_paste_shift_insert() { clip 'x\ny'; k shift+Insert; }
sc_select_primary() { t 'abc def'; k shift+Home; }
sc_open_lone_lf() { file a.txt 'a\nb\r\nc\n'; openFile "$work/a.txt"; }
sc_open_lone_cr() { file a.txt 'a\rb\r\nc\r'; openFile "$work/a.txt"; }
sc_open_high() {
    printf "$(for i in $(seq 128 255); do printf '\\x%02x' "$i"; done)" >"$work/a.txt"
    openFile "$work/a.txt"
}
sc_open_controls() {
    printf "$(for i in $(seq 1 31) 127; do printf '\\x%02x' "$i"; done)" >"$work/a.txt"
    openFile "$work/a.txt"
}
sc_open_zero() { file a.txt 'ab\0cd\r\nef'; openFile "$work/a.txt"; }
sc_open_ctrl_z() { file a.txt 'ab\x1acd\r\nef'; openFile "$work/a.txt"; }
sc_open_ctrl_z_save() { file a.txt 'ab\x1acd\r\nef'; openFile "$work/a.txt"; k ctrl+s; cp "$work/a.txt" "$res/"; }
sc_open_save_untouched() {
    file a.txt 'x\ry\nz\x80\xff\x1a\r\n\r\n'
    openFile "$work/a.txt"
    k ctrl+s
    xxd -p "$work/a.txt" | tr -d '\n' >"$res/resaved.bytes"
}
sc_open_zero_save() { file a.txt 'ab\0cd'; openFile "$work/a.txt"; k ctrl+s; xxd -p "$work/a.txt" | tr -d '\n' >"$res/resaved.bytes"; }
sc_open_then_type_lf() { file a.txt 'a\nb'; openFile "$work/a.txt"; k Right Right; t 'X'; k BackSpace BackSpace; t 'Y'; }
sc_open_then_delete_cr() { file a.txt 'a\rb'; openFile "$work/a.txt"; k Right Delete; }
sc_open_cr_lf_nav() { file a.txt 'a\r\n\nb\r'; openFile "$work/a.txt"; k End; t 'X'; k Down; t 'Y'; k ctrl+End; t 'Z'; }
sc_open_modified_asks() { t 'x'; file a.txt 'fresh'; openFile "$work/a.txt" n; }
sc_open_missing() { openFile "$work/missing.txt"; }
sc_encrypt_round() { t 'Hello'; k Return; t 'World'; password pw; textMenu Encrypt; password pw; textMenu Decrypt; }
sc_encrypt_only() { t 'Hello'; password pw; textMenu Encrypt; }
sc_encrypt_no_password() { t 'abc'; textMenu Encrypt; textMenu Decrypt; }
sc_encrypt_bad_password() { t 'abc'; password pw; textMenu Encrypt; password px; textMenu Decrypt; answer Return; }
sc_encrypt_empty() { textMenu Encrypt; }
sc_decrypt_empty() { textMenu Decrypt; }
sc_decrypt_plain() { t 'hello'; textMenu Decrypt; answer Return; }
sc_encrypt_bytes_round() {
    file a.txt 'a\rb\nc\x80\xff\x1a\r\n'
    openFile "$work/a.txt"
    password pw
    textMenu Encrypt
    password pw
    textMenu Decrypt
}
sc_encrypt_pasted_round() {
    clip 'e€ā\ttab\r\nx\0y'
    k ctrl+v
    textMenu Encrypt
    textMenu Decrypt
}
sc_encrypt_then_type() { t 'abc'; textMenu Encrypt; t 'X'; }
sc_encrypt_caret() { t 'abc'; textMenu Encrypt; k End; t 'X'; }
sc_new_after_type() { t 'abc'; fileMenu n; answer n; }
sc_new_cancel() { t 'abc'; fileMenu n; answer Escape; }
sc_empty_quit() { :; }
sc_type_then_erase() { t 'a'; k BackSpace; }
sc_save_then_quit() { t 'abc'; saveAs "$work/s.txt"; xxd -p "$work/s.txt" | tr -d '\n' >"$res/first.bytes"; }
sc_save_ctrl_s_no_file() { t 'abc'; k ctrl+s; note "after ctrl+s: $(windows)"; }
sc_menus_empty() { editMenuShot empty; }
sc_menus_text() { t 'abc'; editMenuShot text; k shift+Left; editMenuShot selection; }
sc_menus_clipboard_empty() {
    # No owner of the clipboard at all.
    clip 'x'
    kill "${helpers[-1]}"
    sleep 0.3
    editMenuShot noclip
}
sc_context_menu() {
    t 'abc'
    k shift+Left
    local info x y
    info=$(xwininfo -name "Tavrinel 1.01")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    xdotool mousemove $((x + 100)) $((y + 100)) click 3
    sleep 0.5
    import -window root "$res/menu-context.png" 2>/dev/null
    md5sum <"$res/menu-context.png" | cut -c1-12 >>"$res/menus"
    xdotool key Escape
    sleep 0.2
}
sc_mouse_click_type() {
    t 'abc'
    k Return
    t 'def'
    local info x y
    info=$(xwininfo -name "Tavrinel 1.01")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    xdotool mousemove $((x + 200)) $((y + 30)) click 1
    sleep 0.2
    t 'X'
    xdotool mousemove $((x + 200)) $((y + 200)) click 1
    sleep 0.2
    t 'Y'
}
sc_double_click() {
    t 'abc def ghi'
    local info x y
    info=$(xwininfo -name "Tavrinel 1.01")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    xdotool mousemove $((x + 40)) $((y + 30)) click --repeat 2 --delay 80 1
    sleep 0.3
    t 'X'
}
sc_alt_chord() { t 'ab'; k alt+x; t 'c'; }
sc_password_chars() { k Tab; t 'p@ss€ā'; k shift+Tab; t 'abc'; textMenu Encrypt; }

# Second round: around what the first round found.
sc_shift_page_down() {
    for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40; do t "l$i"; k Return; done
    k ctrl+Home Next Next
    t 'X'
    k shift+Next
    t 'Y'
    k Prior
    t 'Z'
}
sc_ctrl_up_down() { t 'ab'; k Return; t 'cd'; k Return; t 'ef'; k ctrl+Up; t 'X'; k ctrl+Down; t 'Y'; }
sc_insert_key() { t 'abc'; k Home Insert; t 'XY'; }
sc_ctrl_return() { t 'ab'; k ctrl+Return; t 'c'; k ctrl+space; t 'd'; k shift+space; t 'e'; }
sc_keypad_moves() { t 'abc'; k Return; t 'def'; k KP_Home; t '1'; k KP_Up KP_End; t '2'; k KP_Left KP_Delete; t '3'; }
sc_delete_at_end_empty() { k Delete; }
sc_delete_at_end() { t 'ab'; saveAs "$work/x.txt"; k Delete; }
sc_backspace_at_start_saved() { t 'ab'; saveAs "$work/x.txt"; k Home Left; }
sc_ctrl_k_empty() { k ctrl+k; }
sc_shift_delete_no_selection() { t 'abc'; k Left shift+Delete; t 'X'; }
sc_shift_backspace() { t 'abc'; k shift+BackSpace; t 'X'; }
sc_ctrl_insert_no_selection() { t 'abc'; k ctrl+Insert; }
sc_shift_down_last_line() { t 'abc'; k Return; t 'def'; k Up Home shift+Down shift+Down; t 'X'; }
sc_shift_up_first_line() { t 'abc'; k Return; t 'def'; k Down Left shift+Up shift+Up; t 'X'; }
sc_triple_click() {
    t 'abc def'
    k Return
    t 'ghi'
    local info x y
    info=$(xwininfo -name "Tavrinel 1.01")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    xdotool mousemove $((x + 30)) $((y + 30)) click --repeat 3 --delay 80 1
    sleep 0.3
    t 'X'
}
sc_drag_select() {
    t 'abc def ghi'
    local info x y
    info=$(xwininfo -name "Tavrinel 1.01")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    xdotool mousemove $((x + 20)) $((y + 30)) mousedown 1 mousemove $((x + 50)) $((y + 30)) mousemove $((x + 60)) $((y + 30)) mouseup 1
    sleep 0.3
    t 'X'
}
sc_click_past_end() {
    t 'ab'
    k Return
    t 'cdefgh'
    k Return
    t 'ij'
    local info x y
    info=$(xwininfo -name "Tavrinel 1.01")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    xdotool mousemove $((x + 300)) $((y + 29)) click 1
    sleep 0.2
    t 'X'
    xdotool mousemove $((x + 2)) $((y + 45)) click 1
    sleep 0.2
    t 'Y'
}
sc_undo_encrypt_then_type() { t 'secret'; textMenu Encrypt; k ctrl+z; t 'X'; }
sc_undo_decrypt_then_type() { t 'abc'; textMenu Encrypt; textMenu Decrypt; k End ctrl+z; t 'X'; }
sc_long_message_end() {
    clip 'The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog. The quick brown fox jumps over the lazy dog.'
    k ctrl+v
    textMenu Encrypt
    k ctrl+Home End
    t 'X'
    k Down Down End
    t 'Y'
    k Next
    t 'Z'
}
sc_long_line_rows() {
    clip 'aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp qqqq rrrr ssss tttt uuuu vvvv wwww xxxx yyyy zzzz aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj'
    k ctrl+v ctrl+Home End
    t 'X'
    k Down
    t 'Y'
    k End
    t 'Z'
}
sc_undo_typing_then_delete() { t 'abc'; k BackSpace; t 'de'; k ctrl+z; t 'X'; }
sc_undo_two_words_redo() { t 'one two'; k ctrl+z ctrl+shift+z; k ctrl+z; t 'X'; }
sc_undo_cut() { t 'abc def'; k shift+Home ctrl+x ctrl+z; t 'X'; }
sc_undo_delete_selection() { t 'abcdef'; k shift+Left shift+Left Delete ctrl+z; t 'X'; }
sc_select_all_menu_primary() { t 'abc'; k Left; editMenu SelectAll; }
sc_word_shift_left() { t 'foo.bar baz'; k ctrl+shift+Left ctrl+shift+Left; t 'X'; }
sc_ctrl_backspace_punct() { t 'foo...'; k ctrl+BackSpace; t 'X'; }
sc_ctrl_backspace_line_start() { t 'ab'; k Return; k ctrl+BackSpace; t 'X'; }

sc_undo_backspace_run_x() { t 'abcdef'; k BackSpace BackSpace BackSpace ctrl+z; t 'X'; }
sc_undo_delete_run_x() { t 'abcdef'; k Home Delete Delete Delete ctrl+z; t 'X'; }
sc_end_wrapped_digits() { clip '1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890'; k ctrl+v ctrl+Home End; t 'X'; }

# ---------------------------------------------------------------- driver

runSide() { # side program display scenarios...
    local side=$1 program=$2 display=$3
    shift 3
    export DISPLAY=:$display
    Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    local xvfb=$!
    sleep 1
    for name in "$@"; do
        res="$out/$side/$name"
        rm -rf "$res"
        mkdir -p "$res"
        work=$(mktemp -d)
        helpers=()
        HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb \
            "$program" >"$res/output" 2>&1 &
        pid=$!
        if ! waitFor 'visible "Tavrinel 1.01"' 100; then
            note "did not come up"
        else
            focusMain
            "sc_$name"
            finish
        fi
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        for h in "${helpers[@]}"; do kill "$h" 2>/dev/null; done
        # Each scenario starts with a clipboard nobody owns.
        rm -rf "$work"
        # log lines that name the scenario's folder are the same on both sides
        sed -i "s|$work|WORK|g" "$res/log" 2>/dev/null
    done
    kill "$xvfb"
    wait "$xvfb" 2>/dev/null
}

if [ $# -eq 0 ]; then
    set -- $(declare -F | awk '$3 ~ /^sc_/ { sub(/^sc_/, "", $3); print $3 }')
fi
rm -rf "$out"
mkdir -p "$out"
base=${BASE:-91}
runSide old "$old" "$base" "$@" &
runSide new "$new" $((base + 1)) "$@" &
wait

differ=0
for name in "$@"; do
    d=$(diff -r "$out/old/$name" "$out/new/$name" --exclude='*.png' 2>&1)
    if [ -n "$d" ]; then
        differ=$((differ + 1))
        echo "=== $name"
        echo "$d"
    fi
done
echo "$# scenarios, $differ differ"
