#!/usr/bin/env python3
"""Turns a one-file ES module build of a framework into a classic script:
the module's text runs unchanged inside a strict function, and its final
export clause (`export { a as Actor, ... };`) hands the same bindings out as
one global object instead. The engine runs classic page scripts only; the
framework page tests serve the result to the engine and to Chromium alike.

    esm-as-global.py MODULE GLOBAL OUTPUT
"""
import re
import sys


def main():
    source, name, output = sys.argv[1:4]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    # (A source map comment may follow it.)
    match = re.search(r"export\s*\{([^}]*)\}\s*;?\s*(?://[^\n]*\s*)?$", text)
    if not match:
        raise SystemExit("%s: no export clause at its end" % source)
    entries = []
    for part in match.group(1).split(","):
        words = part.split()
        if not words:
            continue
        local, exported = (words[0], words[2]) if len(words) == 3 and words[1] == "as" else (words[0], words[0])
        entries.append("%s: %s" % (exported, local))
    with open(output, "w", encoding="utf-8") as f:
        f.write('(function () {\n"use strict";\n%s\nwindow.%s = { %s };\n})();\n'
                % (text[:match.start()], name, ", ".join(entries)))


if __name__ == "__main__":
    main()
