# What pytest loads cannot be told where the conftest sets the module path itself, or where the
# runner is asked for an import mode the selection does not follow: a changed module runs the
# whole suite.
printf 'import os\nimport sys\n\nsys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))\n' >> tests/conftest.py
git init -q
git add -A
git commit -qm base
printf 'def check_total(value, expected):\n    assert value == expected + 1\n' > tests/helpers/checks.py
