# A small project with an import cycle, one of its modules 870 KB long: a function whose body
# holds a block of 30,000 comment lines at column 0. At each line end of the block the parser
# looks past the comment lines below for the indentation of the next line of code; read again
# from every line, the block would cost minutes.
mkdir -p pkg
: > pkg/__init__.py
printf 'import pkg.b\n' > pkg/a.py
python3 -c '
lines = ["import pkg.a\n", "\n", "\n", "def f():\n", "    x = 1\n"]
lines += ["# %05d a line of a long commented-out note\n" % i for i in range(30000)]
lines += ["    return x\n"]
open("pkg/b.py", "w").write("".join(lines))'
