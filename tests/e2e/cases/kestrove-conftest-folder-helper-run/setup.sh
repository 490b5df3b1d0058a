# tests/conftest.py has pytest put tests/ on the module path, so a test in tests/integration/
# imports tests/helpers/checks.py as `helpers.checks`, as one in tests/ itself does.
git init -q
git add -A
git commit -qm base
printf 'def check_total(value, expected):\n    assert value == expected + 1\n' > tests/helpers/checks.py
