# Ten thousand smells in one module, and a diff of two million ranges in it, none touching one:
# narrowing tries every smell against every range unless it searches them.
mkdir pkg
touch pkg/__init__.py
python3 - <<'PY'
functions = 10000
with open("pkg/m.py", "w") as module:
    for index in range(functions):
        module.write(f"def f{index}(a, b, c, d):\n    if a:\n        if b:\n            if c:\n                return d\n    return None\n\n\n")
first = functions * 8 + 10
with open("change.diff", "w") as diff:
    diff.write("diff --git a/pkg/m.py b/pkg/m.py\n--- a/pkg/m.py\n+++ b/pkg/m.py\n")
    diff.write("".join(f"@@ -1 +{first + 2 * k} @@\n" for k in range(2000000)))
PY
