mkdir proj
printf 'x = 1\n' > proj/a.py
cat > proj/pyproject.toml <<'TOML'
[project]
name = "demo"

[tool.ravlet.gate]
repeat_limit = -3
TOML
