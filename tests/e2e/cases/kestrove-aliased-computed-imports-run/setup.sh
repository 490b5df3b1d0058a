git init -q
git add -A
git commit -qm base
# The package loads its submodules through `import importlib as _importlib`, the registry its readers
# through `from importlib import import_module`: one test reaches each change only that way.
sed -i 's/"count": len(values)/"count": len(values) + 1/' lib/stats.py
sed -i 's/split(",")/split(";")/' lib/readers/csv.py
