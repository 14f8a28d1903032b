#!/usr/bin/env python3
"""Writes resources/skin/XML/DeviceXml/keyboarddevice.xml, the keyboard page,
and keyboard_layout_0.xml .. keyboard_layout_5.xml, the key panels of its six
on-screen layouts.

The output is committed; nothing runs this at build time. Run it again after
changing a layout below:

    python3 tools/gen_keyboard_page.py

The on-screen keyboard exists in six layouts, one page of the tab layout
"keyboard_device_key_layout" each. The keyboard object picks the page from the
keyboard's product id and binds the key buttons of
"keyboard_device_key_light_<layout>":

    0  ANSI (US): 104 keys plus the M1..M5 column, game-mode and special key.
    1  ISO (UK/EU): short left Shift with K45 (102) beside it, K42 (62) left
       of a two-row Enter, no backslash key (55) above Enter.
    2  JIS: yen K14 (101) before a one-unit Backspace, K42 (62) left of a
       two-row Enter, ro K56 (100) before a short right Shift, muhenkan K131
       (80) left and henkan K132 (79) and katakana/hiragana K133 (83) right of
       a short space bar; no backslash key (55).
    3  ABNT2 (Brazil): the ISO layout plus K56 (100) before a short right
       Shift and a split keypad plus: plus (119) above keypad K107 (103).
    4  Korean: ANSI plus hanja K150 (82) left and han/yeong K151 (81) right
       of a short space bar.
    5  US with the large two-row Enter: the backslash key (55) moves to the
       number row before a one-unit Backspace; Enter spans the letter rows.

Every key button is named "key_" + its key index and carries "light_" + the
same number as user data (the LED index of an on-screen key is its key index).
Positions are in key units of UNIT px; columns follow the keyboard's lighting
matrix: the macro column M1..M5 on the far left, the main block, the
navigation block and the keypad. The game-mode key (16) and the special key
(17) sit in the top row above the keypad.
"""

import os
import sys
from xml.sax.saxutils import quoteattr

UNIT = 38          # px per key unit
GAP = 2            # px between neighbouring keys
INSET = 8          # px around the keys inside the panel
ROW_Y = {0: 0.0, 1: 1.25, 2: 2.25, 3: 3.25, 4: 4.25, 5: 5.25}

MAIN_X = 1.25      # main block starts after the macro column
NAV_X = MAIN_X + 15.25
PAD_X = NAV_X + 3.25
TOTAL_UNITS_W = PAD_X + 4
TOTAL_UNITS_H = ROW_Y[5] + 1

# Legend text id of every key index; mirrors the keyboard-key table of
# src/devices/key_captions.cpp (the test checks both against each other).
# Key 17's function (0xA0/0x24) has no row there and gets its own legend.
LEGEND = {}


def _legends():
    names = {
        0: "Esc", 13: "PrtSc", 14: "ScrLk", 15: "Pause", 16: "GM", 17: "Special",
        21: "Grave", 32: "Minus", 33: "Equal", 34: "Backspace",
        35: "Insert", 36: "Home", 37: "PgUp", 38: "NumLock", 39: "NumDiv",
        40: "NumMul", 41: "NumSub", 42: "Tab", 53: "LBracket", 54: "RBracket",
        55: "Backslash", 56: "Delete", 57: "End", 58: "PgDn", 59: "Num7",
        60: "Num8", 61: "Num9", 62: "K42", 63: "CapsLock", 73: "Semicolon",
        74: "Quote", 75: "Enter", 76: "Num4", 77: "Num5", 78: "Num6",
        79: "K132", 80: "K131", 81: "K151", 82: "K150", 83: "K133",
        84: "LShift", 92: "Comma", 93: "Period", 94: "Slash", 95: "RShift",
        96: "Up", 97: "Num1", 98: "Num2", 99: "Num3", 100: "K56", 101: "K14",
        102: "K45", 103: "K107", 105: "LCtrl", 106: "LWin", 107: "LAlt",
        108: "Space", 109: "RAlt", 110: "FN", 111: "App", 112: "RCtrl",
        113: "Left", 114: "Down", 115: "Right", 116: "Num0", 117: "NumDot",
        118: "NumEnter", 119: "NumAdd", 125: "RWin",
    }
    for i in range(1, 13):
        names[i] = "F%d" % i
    for i, d in enumerate("1234567890"):
        names[22 + i] = d
    for i, c in zip(range(43, 53), "QWERTYUIOP"):
        names[i] = c
    for i, c in zip(range(64, 73), "ASDFGHJKL"):
        names[i] = c
    for i, c in zip(range(85, 92), "ZXCVBNM"):
        names[i] = c
    for i in range(5):
        names[120 + i] = "M%d" % (i + 1)
    for k, v in names.items():
        LEGEND[k] = "keyboard_key_" + v


_legends()


def key(index, x, row, w=1.0, h=1.0):
    """A key at x units from the panel's left edge on the given row."""
    return (index, x, ROW_Y[row], w, h)


def macro_column():
    return [key(120 + i, 0, 1 + i) for i in range(5)]


def function_row():
    keys = [key(0, MAIN_X, 0)]
    for i in range(4):
        keys.append(key(1 + i, MAIN_X + 2 + i, 0))
        keys.append(key(5 + i, MAIN_X + 6.5 + i, 0))
        keys.append(key(9 + i, MAIN_X + 11 + i, 0))
    keys += [key(13, NAV_X, 0), key(14, NAV_X + 1, 0), key(15, NAV_X + 2, 0)]
    keys += [key(16, PAD_X + 2, 0), key(17, PAD_X + 3, 0)]
    return keys


def nav_and_keypad(split_plus=False):
    keys = [key(35, NAV_X, 1), key(36, NAV_X + 1, 1), key(37, NAV_X + 2, 1),
            key(56, NAV_X, 2), key(57, NAV_X + 1, 2), key(58, NAV_X + 2, 2),
            key(96, NAV_X + 1, 4),
            key(113, NAV_X, 5), key(114, NAV_X + 1, 5), key(115, NAV_X + 2, 5)]
    keys += [key(38, PAD_X, 1), key(39, PAD_X + 1, 1), key(40, PAD_X + 2, 1),
             key(41, PAD_X + 3, 1),
             key(59, PAD_X, 2), key(60, PAD_X + 1, 2), key(61, PAD_X + 2, 2),
             key(76, PAD_X, 3), key(77, PAD_X + 1, 3), key(78, PAD_X + 2, 3),
             key(97, PAD_X, 4), key(98, PAD_X + 1, 4), key(99, PAD_X + 2, 4),
             key(118, PAD_X + 3, 4, h=2),
             key(116, PAD_X, 5, w=2), key(117, PAD_X + 2, 5)]
    if split_plus:
        keys += [key(119, PAD_X + 3, 2), key(103, PAD_X + 3, 3)]
    else:
        keys.append(key(119, PAD_X + 3, 2, h=2))
    return keys


def number_row(short_backspace_key=None):
    """` 1..0 - = Backspace; a key index in short_backspace_key sits before a
    one-unit Backspace (JIS yen, the backslash of the large-Enter layout)."""
    keys = [key(21, MAIN_X, 1)]
    keys += [key(22 + i, MAIN_X + 1 + i, 1) for i in range(10)]
    keys += [key(32, MAIN_X + 11, 1), key(33, MAIN_X + 12, 1)]
    if short_backspace_key is None:
        keys.append(key(34, MAIN_X + 13, 1, w=2))
    else:
        keys += [key(short_backspace_key, MAIN_X + 13, 1), key(34, MAIN_X + 14, 1)]
    return keys


def letter_rows(iso_enter, backslash_in_row2, k42):
    keys = [key(42, MAIN_X, 2, w=1.5)]
    keys += [key(43 + i, MAIN_X + 1.5 + i, 2) for i in range(10)]
    keys += [key(53, MAIN_X + 11.5, 2), key(54, MAIN_X + 12.5, 2)]
    if backslash_in_row2:
        keys.append(key(55, MAIN_X + 13.5, 2, w=1.5))
    keys.append(key(63, MAIN_X, 3, w=1.75))
    keys += [key(64 + i, MAIN_X + 1.75 + i, 3) for i in range(11)]  # A .. '
    if k42:
        keys.append(key(62, MAIN_X + 12.75, 3))
    if iso_enter:
        # The two-row Enter; its upper part is the wider one on a real
        # keyboard, a button is one rectangle so it takes the common width.
        keys.append(key(75, MAIN_X + 13.75, 2, w=1.25, h=2))
    elif backslash_in_row2:
        keys.append(key(75, MAIN_X + 12.75, 3, w=2.25))
    else:
        keys.append(key(75, MAIN_X + 13.5, 2, w=1.5, h=2))
    return keys


def shift_row(k45, k56):
    if k45:
        keys = [key(84, MAIN_X, 4, w=1.25), key(102, MAIN_X + 1.25, 4)]
    else:
        keys = [key(84, MAIN_X, 4, w=2.25)]
    keys += [key(85 + i, MAIN_X + 2.25 + i, 4) for i in range(10)]  # Z .. /
    if k56:
        keys += [key(100, MAIN_X + 12.25, 4), key(95, MAIN_X + 13.25, 4, w=1.75)]
    else:
        keys.append(key(95, MAIN_X + 12.25, 4, w=2.75))
    return keys


def bottom_row(left_of_space=None, right_of_space=()):
    """LCtrl LWin LAlt [left] Space [right...] RAlt RWin Fn App RCtrl."""
    keys = [key(105, MAIN_X, 5, w=1.25), key(106, MAIN_X + 1.25, 5, w=1.25),
            key(107, MAIN_X + 2.5, 5, w=1.25)]
    x = 3.75
    if left_of_space is not None:
        keys.append(key(left_of_space, MAIN_X + x, 5))
        x += 1
    space_w = 10 - x - len(right_of_space)
    keys.append(key(108, MAIN_X + x, 5, w=space_w))
    x += space_w
    for k in right_of_space:
        keys.append(key(k, MAIN_X + x, 5))
        x += 1
    for i, k in enumerate((109, 125, 110, 111, 112)):
        keys.append(key(k, MAIN_X + 10 + i, 5))
    return keys


def layout(n):
    keys = macro_column() + function_row()
    if n == 0:    # ANSI
        keys += number_row() + letter_rows(False, True, False)
        keys += shift_row(False, False) + bottom_row() + nav_and_keypad()
    elif n == 1:  # ISO
        keys += number_row() + letter_rows(True, False, True)
        keys += shift_row(True, False) + bottom_row() + nav_and_keypad()
    elif n == 2:  # JIS
        keys += number_row(101) + letter_rows(True, False, True)
        keys += shift_row(False, True) + bottom_row(80, (79, 83)) + nav_and_keypad()
    elif n == 3:  # ABNT2
        keys += number_row() + letter_rows(True, False, True)
        keys += shift_row(True, True) + bottom_row() + nav_and_keypad(split_plus=True)
    elif n == 4:  # Korean
        keys += number_row() + letter_rows(False, True, False)
        keys += shift_row(False, False) + bottom_row(82, (81,)) + nav_and_keypad()
    elif n == 5:  # US, large two-row Enter
        keys += number_row(55) + letter_rows(False, False, False)
        keys += shift_row(False, False) + bottom_row() + nav_and_keypad()
    return keys


def px(units):
    return int(round(units * UNIT))


def check(n, keys):
    seen = set()
    rects = []
    for index, x, y, w, h in keys:
        if index in seen:
            sys.exit("layout %d: key %d twice" % (n, index))
        seen.add(index)
        r = (px(x), px(y), px(x + w), px(y + h))
        for other, o in rects:
            if r[0] < o[2] and o[0] < r[2] and r[1] < o[3] and o[1] < r[3]:
                sys.exit("layout %d: keys %d and %d overlap" % (n, index, other))
        rects.append((index, r))


PANEL_W = px(TOTAL_UNITS_W) + 2 * INSET
PANEL_H = px(TOTAL_UNITS_H) + 2 * INSET

KEY_STYLE = ('bkcolor="#FF1C1F28" hotbkcolor="#FF262B38" pushedbkcolor="#FF2F3646" '
             'bordercolor="#FF2C313E" bordersize="1" borderround="5,5" '
             'textcolor="#FFD8DBE3" hottextcolor="#FFFFFFFF" font="3" align="center|vcenter|wrap" '
             'textpadding="1,1,1,1" '
             'lightimage="keyboard/key_light.svg" keysetimage="keyboard/key_set.svg"')


def key_element(index, x, y, w, h):
    left = INSET + px(x) + GAP // 2
    top = INSET + px(y) + GAP // 2
    right = INSET + px(x + w) - GAP // 2
    bottom = INSET + px(y + h) - GAP // 2
    legend = LEGEND.get(index)
    text = ' textid=%s' % quoteattr(legend) if legend else ''
    return ('              <DeviceKeyButton name="key_%d" userdata="light_%d" float="true" '
            'pos="%d,%d,%d,%d"%s %s/>' % (index, index, left, top, right, bottom, text, KEY_STYLE))


def keyboard_pages():
    # Each layout's key panel is a file of its own, built into its tab the
    # first time a keyboard of that layout is shown.
    out = []
    for n in range(6):
        out.append('          <HorizontalLayout name="keyboard_layout_page_%d">' % n)
        out.append('            <Control/>')
        out.append('            <Control/>')
        out.append('          </HorizontalLayout>')
    return out


def layout_panel(n):
    keys = layout(n)
    check(n, keys)
    out = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<!-- Generated by tools/gen_keyboard_page.py; edit the script, not this file.',
        '     The key panel of on-screen keyboard layout %d, built into the keyboard' % n,
        '     page\'s tab "keyboard_layout_page_%d" when a keyboard of this layout is shown. -->' % n,
        '<SelectPanel name="keyboard_device_key_light_%d" width="%d" height="%d" '
        'bkcolor="#FF12141A" bordercolor="#FF232733" bordersize="1" borderround="10,10">'
        % (n, PANEL_W, PANEL_H),
    ]
    for k in sorted(keys):
        out.append(key_element(*k))
    out.append('</SelectPanel>')
    return "\n".join(out) + "\n"


LABEL_STYLE = 'font="3" textcolor="#FFB4B9C7" align="left|vcenter"'
OPTION_STYLE = 'font="3" textcolor="#FFD8DBE3" selectedtextcolor="#FFFFFFFF"'


def header(lines):
    lines += [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<!-- Generated by tools/gen_keyboard_page.py; edit the script, not this file.',
        '     The keyboard page: the profile panel, the on-screen keyboard in six layouts',
        '     (their key panels are keyboard_layout_0.xml .. keyboard_layout_5.xml),',
        '     the lighting and key assignment area below it, the macro page and the',
        '     system settings page. -->',
        '<CorvaneKeyboardDevice name="keyboard_device_page" bkcolor="#FF111217">',
        '  <VerticalLayout name="keyboard_device_body">',
        '    <HorizontalLayout name="device_op_bar" height="40" inset="16,0,16,0" childpadding="6">',
    ]
    lines += [
        # The option tabs, the profiles' drop-down and their buttons.
        '      <DeviceProfile name="DeviceProfileItem">',
        '        <DeviceProfileUI/>',
        '      </DeviceProfile>',
        '      <Edit name="device_profile_name_edit" tooltipid="device_profile_name_edit_tip" '
        'width="120" height="26" padding="0,7,0,0" maxchar="64" '
        'font="3" textcolor="#FFD8DBE3" bkcolor="#FF1A1D25" '
        'bordercolor="#FF2A2E3A" bordersize="1" borderround="4,4"/>',
        '      <Button name="device_profile_edit_save_btn" tooltipid="device_profile_edit_save_btn_tip" '
        'normalimage="common/profile/save.svg" width="28" height="28" padding="0,6,0,0" '
        'hotbkcolor="#FF242833" borderround="4,4"/>',
        '    </HorizontalLayout>',
    ]


def placeholder(name, textid, height=None):
    h = ' height="%d"' % height if height else ''
    return ('<Label name="%s" textid="%s"%s align="center|vcenter" font="3" '
            'textcolor="#FF6D7385"/>' % (name, textid, h))


def system_page(lines):
    row = '        <HorizontalLayout height="34" childpadding="8">'
    title = '          <Label textid="%s" width="200" ' + LABEL_STYLE + '/>'
    lines += [
        '      <VerticalLayout name="system_settings_page" inset="40,16,40,10" childpadding="8">',
        '        <Label textid="system_page_title" height="30" font="2" textcolor="#FFE9ECF3"/>',
        row, title % "polling_rate_text",
    ]
    for i, hz in enumerate(("125", "250", "500", "1000")):
        lines.append('          <Option name="polling_rate_option_%d" group="polling_rate" '
                     'textid="polling_rate_%s_text" width="100" %s/>' % (i, hz, OPTION_STYLE))
    lines += ['        </HorizontalLayout>', row, title % "key_function_text"]
    for name, textid in (("winlockflag_option", "winlock_option_text"),
                         ("wflag_option", "wflag_option_text"),
                         ("6flag_option", "6flag_option_text")):
        lines.append('          <Option name="%s" textid="%s" width="190" %s/>'
                     % (name, textid, OPTION_STYLE))
    lines += [
        '        </HorizontalLayout>',
        row, title % "repeat_rate_text",
        # Repeat rate on the desktop's 0..31 scale: 0 about 2.5, 31 about 30
        # characters a second. The slider value is what the profile stores.
        '          <Label textid="repeat_rate_slow_text" width="50" align="right|vcenter" '
        'font="3" textcolor="#FF8D93A5"/>',
        '          <Slider name="repeat_rate_slider" min="0" max="31" step="1" value="31" '
        'width="320" height="20" padding="0,7,0,0" bkcolor="#FF252935" forecolor="#FF2C6BED" '
        'thumbsize="14,14"/>',
        '          <Label textid="repeat_rate_fast_text" width="50" font="3" '
        'textcolor="#FF8D93A5" align="left|vcenter"/>',
        '        </HorizontalLayout>',
        row, title % "repeat_delay_text",
    ]
    for i in range(4):
        lines.append('          <Option name="repeat_delay_check_%d" group="repeat_delay" '
                     'textid="repeat_delay_%d_text" width="90" %s/>'
                     % (i, (i + 1) * 250, OPTION_STYLE))
    lines += [
        '          <Label name="repeat_delay_time_label1" width="200" ' + LABEL_STYLE + '/>',
        '        </HorizontalLayout>',
        '        <HorizontalLayout height="60" childpadding="8">',
        '          <Label textid="repeat_test_text" width="200" ' + LABEL_STYLE + '/>',
        '          <RichEdit name="repeat_input_richedit" width="440" height="56" font="3" '
        'textcolor="#FFD8DBE3" bkcolor="#FF1A1D25" bordercolor="#FF2A2E3A" bordersize="1" '
        'borderround="4,4"/>',
        '          <Button name="reset_repeat_btn" textid="reset_repeat_text" width="90" '
        'height="30" padding="0,13,0,0" font="3" bkcolor="#FF252935" hotbkcolor="#FF2C6BED" '
        'borderround="15,15" textcolor="#FFD8DBE3"/>',
        '        </HorizontalLayout>',
        '        <HorizontalLayout height="34" childpadding="8">',
        '          <Label textid="system_settings_text" width="200" ' + LABEL_STYLE + '/>',
        '          <Button name="windowdeviceset_0" textid="windowdeviceset_0_text" width="200" '
        'height="30" font="3" bkcolor="#FF252935" hotbkcolor="#FF2C6BED" borderround="15,15" '
        'textcolor="#FFD8DBE3"/>',
        '          <Button name="windowdeviceset_1" textid="windowdeviceset_1_text" width="200" '
        'height="30" font="3" bkcolor="#FF252935" hotbkcolor="#FF2C6BED" borderround="15,15" '
        'textcolor="#FFD8DBE3"/>',
        '        </HorizontalLayout>',
        '        <Control/>',
        '      </VerticalLayout>',
    ]


def build():
    lines = []
    header(lines)
    lines += [
        '    <TabLayout name="device_function_switch">',
        '      <VerticalLayout name="keyboard_view_page">',
        '        <TabLayout name="keyboard_device_key_layout" height="%d" padding="0,4,0,0">'
        % (PANEL_H + 4),
    ]
    lines += keyboard_pages()
    lines += [
        '        </TabLayout>',
        '        <TabLayout name="device_key_function_switch" padding="0,6,0,0">',
        '          <LightControl name="LightControlItem">',
        '            <LightSetControlUI/>',
        '          </LightControl>',
        '          <VerticalLayout name="key_function_page">',
        '            ' + placeholder("key_panel_placeholder", "key_panel_placeholder_text"),
        '            <KeySetControl name="KeySetControlItem" visible="false">',
        '              <KeySetControlUI/>',
        '            </KeySetControl>',
        '          </VerticalLayout>',
        '          <Control/>',
        '        </TabLayout>',
        '      </VerticalLayout>',
        '      <MacroControl name="MacroControlItem">',
        '        <MacroSetControlUI/>',
        '      </MacroControl>',
        '      <Control/>',
    ]
    system_page(lines)
    lines += [
        '    </TabLayout>',
        '    <Label name="text_test" visible="false"/>',
        '  </VerticalLayout>',
        '</CorvaneKeyboardDevice>',
    ]
    return "\n".join(lines) + "\n"


def write(target, text):
    tmp = target + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, target)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = os.path.join(root, "resources", "skin", "XML", "DeviceXml")
    target = os.path.join(folder, "keyboarddevice.xml")
    write(target, build())
    for n in range(6):
        write(os.path.join(folder, "keyboard_layout_%d.xml" % n), layout_panel(n))
    print("wrote %s and the six layout panels (panel %dx%d px)" % (target, PANEL_W, PANEL_H))


if __name__ == "__main__":
    main()
