# A module that binds m by 30,000 imports, one of them the package pkg, and reads 40,000 paths
# through m besides `m.sub.reached` (1.1 MB): trying each path on each binding takes minutes.
mkdir -p pkg
: > pkg/__init__.py
printf 'def reached():\n    return 1\n\n\ndef missed():\n    return 2\n' > pkg/sub.py
printf 'import pkg.sub\n' > other.py
python3 - <<'PY'
with open("reads.py", "w") as out:
    out.write("import pkg as m\n")
    out.writelines(f"import x{i} as m\n" for i in range(30000))
    out.write("m.sub.reached()\n")
    out.writelines(f"m.k.k{j}.z\n" for j in range(40000))
PY
