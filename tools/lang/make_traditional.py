#!/usr/bin/env python3
"""Writes the Traditional Chinese language file from the Simplified one.

Every text value of lan_cn.xml is converted with OpenCC (Simplified to
Traditional, Taiwan phrasing); text ids stay as they are, since the
layouts name them. Run again after lan_cn.xml changes:
    tools/lang/make_traditional.py resources/skin/lan_cn.xml resources/skin/lan_tw.xml
"""
import re
import subprocess
import sys

VALUE = re.compile(r'(value=")([^"]*)(")')


def main(source, target):
    text = open(source, encoding="utf-8").read()
    values = [m.group(2) for m in VALUE.finditer(text)]
    if any("\n" in v for v in values):
        sys.exit("a value holds a line break; convert by hand")
    converted = subprocess.run(["opencc", "-c", "s2twp.json"], input="\n".join(values) + "\n",
                               capture_output=True, text=True, check=True).stdout.split("\n")
    if len(converted) < len(values):
        sys.exit("opencc returned fewer lines than it was given")
    it = iter(converted)
    text = VALUE.sub(lambda m: m.group(1) + next(it) + m.group(3), text)
    text = text.replace('<Language name="简体中文">', '<Language name="繁體中文">', 1)
    open(target, "w", encoding="utf-8").write(text)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
