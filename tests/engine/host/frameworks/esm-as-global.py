#!/usr/bin/env python3
"""Turns the ES module build of a framework into a classic script: each
module's text runs unchanged inside a strict function of its own, its final
export clause (`export { a as Actor, ... };`) hands the same bindings out as
that function's result, and the object the first module exports becomes one
global object. A module may import names from sibling modules of the build
(`import { a, b as c } from './core.js';`) and export names of theirs again
(`export { a, b } from './core.js';`), as three.js's build does: each module
runs once, before the modules importing it, and its importers take the names
from its result as they start. The engine runs classic page scripts only;
the framework page tests serve the result to the engine and to Chromium
alike.

    esm-as-global.py MODULE GLOBAL OUTPUT
"""
import os
import re
import sys

# `import { ... } from '...';` and `export { ... } from '...';`, each on lines of
# its own at the top level of a bundle.
FROM = re.compile(r"^(import|export)\s*\{([^}]*)\}\s*from\s*(['\"])([^'\"]+)\3\s*;?", re.M)
# Other import forms (default, namespace, bare) no build served needs.
OTHER_IMPORT = re.compile(r"^import\s*(?:[\w$*]|['\"])", re.M)
# The final export clause; a source map comment may follow it.
EXPORTS = re.compile(r"export\s*\{([^}]*)\}\s*;?\s*(?://[^\n]*\s*)?$")


def names(clause):
    """The (local, exported) pairs of an import or export clause."""
    out = []
    for part in clause.split(","):
        words = part.split()
        if not words:
            continue
        if len(words) == 3 and words[1] == "as":
            out.append((words[0], words[2]))
        elif len(words) == 1:
            out.append((words[0], words[0]))
        else:
            raise SystemExit("cannot read %r of an import or export clause" % part.strip())
    return out


class Bundle:
    def __init__(self):
        self.variables = {}  # module path: the variable holding its exports
        self.parts = []

    def add(self, path):
        """Adds the module at `path` (and before it the modules it imports
        from) and answers the variable its exports are held in."""
        path = os.path.realpath(path)
        if path in self.variables:
            if self.variables[path] is None:
                raise SystemExit("%s: imports itself through others" % path)
            return self.variables[path]
        self.variables[path] = None
        with open(path, encoding="utf-8") as f:
            text = f.read()
        match = EXPORTS.search(text)
        if not match:
            raise SystemExit("%s: no export clause at its end" % path)
        exported = names(match.group(1))
        text = text[:match.start()]
        # The imported names are bound before the module's own code runs, as
        # a module's imports are.
        bindings, again = [], []
        for statement in FROM.finditer(text):
            source = self.add(os.path.join(os.path.dirname(path), statement.group(4)))
            pairs = names(statement.group(2))
            if statement.group(1) == "import":
                bindings.append("const { %s } = %s;" % (", ".join(
                    theirs if theirs == mine else "%s: %s" % (theirs, mine) for theirs, mine in pairs), source))
            else:
                again += ["%s: %s.%s" % (mine, source, theirs) for theirs, mine in pairs]
        text = FROM.sub("", text)
        if OTHER_IMPORT.search(text):
            raise SystemExit("%s: an import this script does not read" % path)
        variable = "__esm_as_global_%d" % len(self.parts)
        self.parts.append('const %s = (function () {\n"use strict";\n%s\n%s\nreturn { %s };\n})();\n' % (
            variable, "\n".join(bindings), text,
            ", ".join(again + ["%s: %s" % (mine, local) for local, mine in exported])))
        self.variables[path] = variable
        return variable


def main():
    source, name, output = sys.argv[1:4]
    bundle = Bundle()
    variable = bundle.add(source)
    with open(output, "w", encoding="utf-8") as f:
        f.write("(function () {\n%swindow.%s = %s;\n})();\n" % ("".join(bundle.parts), name, variable))


if __name__ == "__main__":
    main()
