# An import cycle, and a module that binds m by 6,000 imports and reads 28,000 names through it
# (400 KB): a copy of the names for each import would take some 6 GB.
mkdir -p pkg
: > pkg/__init__.py
printf 'import pkg.b\n' > pkg/a.py
printf 'import pkg.a\n\n\ndef used():\n    return 1\n\n\ndef unused():\n    return 2\n' > pkg/b.py
python3 - <<'PY'
with open("reads.py", "w") as out:
    out.write("import pkg.b as m\n")
    out.writelines(f"import x{i} as m\n" for i in range(6000))
    out.write("m.used()\n")
    out.writelines(f"m.k{j}\n" for j in range(28000))
PY
