# A small project with an import cycle and six modules of 80 to 240 KB, each holding a run of
# 40,000 lines that hold no code: only a backslash, at the start of a module, inside brackets, at
# the end of a module; with tabs, form feeds, carriage returns and blank lines between; indented
# inside a method before its class ends; and with comment lines between, inside a function. At the
# start of each such line the parser looks past the lines below for the next line of code; read
# again from every line, each of the first five would cost over a billion steps and be left out.
mkdir -p pkg
: > pkg/__init__.py
printf 'import pkg.b\nfrom pkg import brackets, method, notes, spacing, start, tail\n' > pkg/a.py
python3 -c '
RUN = 40000
def write(name, text):
    open("pkg/" + name, "w", newline="").write(text)
def lines(cycle):
    return "".join(cycle[i % len(cycle)] for i in range(RUN))
unused = "\n\ndef unused_%s():\n    return 1\n"
write("b.py", "import pkg.a\n")
write("start.py", lines(["\\\n"]) + "X = 1\n" + unused % "after_start")
write("brackets.py", "VALUES = (\n" + lines(["    \\\n"]) + "    1,\n)\n" + unused % "after_brackets")
write("tail.py", unused.strip("\n") % "before_tail" + "\n" + lines(["\\\n"]))
write("spacing.py", "X = 1\n" + lines(["\\\n", "\t\\\n", "\f\\\n", "\\\r\n", "\n", "  \t\n"])
      + unused % "after_spacing")
write("method.py", "class Holder:\n    def method(self):\n        x = 1\n" + lines(["        \\\n", "\n"])
      + "        return x\n" + unused % "after_class")
write("notes.py", "def noted():\n    x = 1\n" + lines(["\\\n", "    # a note\n", "\n", "\t\\\n", "# aside\n"])
      + "    return x\n" + unused % "after_notes")'
