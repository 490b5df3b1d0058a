mkdir proj
printf 'x = 1\n' > proj/a.py
cat > proj/pyproject.toml <<'TOML'
[tool.ravlet]
surplus = 1

[tool.ravlet.smells.rules.loose_typing]
strictness = "High"

[tool.ravlet.smells.rules.long_function]
max_lines = -1
TOML
