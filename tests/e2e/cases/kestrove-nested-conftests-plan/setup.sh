# Test folders nested 600 deep, a conftest.py in each and 4,000 tests in the deepest, beside one
# test at the top: a walk up from every test, looking each folder up by its whole path, costs
# the depth once more for every level and takes minutes.
python3 - <<'PY'
import os

folder = "tests"
for level in range(600):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "conftest.py"), "w") as out:
        out.write("import fixtures\n" if level == 300 else "")
    folder = os.path.join(folder, "d")
os.makedirs(folder)
for number in range(4000):
    with open(os.path.join(folder, f"test_{number:04}.py"), "w") as out:
        out.write(f"def test_{number:04}():\n    pass\n")
with open("tests/test_top.py", "w") as out:
    out.write("def test_top():\n    pass\n")
with open("fixtures.py", "w") as out:
    out.write("READY = True\n")
with open("pytest.ini", "w") as out:
    out.write("[pytest]\n")
PY
git init -q
git add -A
git commit -qm base
printf "READY = False\n" > fixtures.py
