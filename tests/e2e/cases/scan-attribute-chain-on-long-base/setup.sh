# An import cycle, and a module whose one statement reads 400 attributes in a chain on a string
# of 5 MB: the object of each link, as its own copy, would take some 2 GB.
mkdir -p pkg
: > pkg/__init__.py
printf 'import pkg.b\n' > pkg/a.py
printf 'import pkg.a\n' > pkg/b.py
python3 -c 'open("chain.py", "w").write("\"" + "s" * 5000000 + "\"" + ".a" * 400 + "\n")'
