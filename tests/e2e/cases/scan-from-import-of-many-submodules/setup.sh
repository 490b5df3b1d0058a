# One statement that imports 6,000 submodules of a package by name: each of its edges holding
# every bound name of the statement would take over 1 GB.
mkdir -p pkg
: > pkg/__init__.py
printf 'def used():\n    return 1\n\n\ndef unused():\n    return 2\n' > pkg/m0.py
python3 - <<'PY'
for i in range(1, 6000):
    open(f"pkg/m{i}.py", "w").close()
with open("user.py", "w") as out:
    out.write("from pkg import " + ", ".join(f"m{i}" for i in range(6000)) + "\n")
    out.write("m0.used()\n")
PY
