# A small project with an import cycle, and beside it a generated data table of 6 MB on one line:
# each element costs the parser's tree some 400 bytes, so the whole table would take 1.2 GB.
mkdir -p pkg
: > pkg/__init__.py
printf 'import pkg.b\n' > pkg/a.py
printf 'import pkg.a\n' > pkg/b.py
python3 -c 'open("table.py", "w").write("TABLE = [" + "1," * 3000000 + "]\n")'
