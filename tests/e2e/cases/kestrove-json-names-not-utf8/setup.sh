# A test below a folder whose name is not UTF-8 is selected and named with U+FFFD.
tests="$(printf 'tests\xfe')"
mkdir "$tests"
printf 'x = 1\n' > app.py
printf 'def test_a():\n    pass\n' > "$tests/test_a.py"
git init -q
git add -A
git commit -qm base
