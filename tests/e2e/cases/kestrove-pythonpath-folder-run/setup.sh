# `pythonpath` puts tools/ on the module path, so a test imports tools/units.py as `units`.
mkdir tools
printf 'def to_cents(value):\n    return value * 100\n' > tools/units.py
printf 'from units import to_cents\n\n\ndef test_cents():\n    assert to_cents(2) == 200\n' > tests/unit/test_cents.py
sed -i 's/pythonpath = \["src"\]/pythonpath = ["src", "tools"]/' pyproject.toml
git init -q
git add -A
git commit -qm base
printf 'def to_cents(value):\n    return value * 10\n' > tools/units.py
