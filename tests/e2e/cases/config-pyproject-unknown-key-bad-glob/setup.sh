mkdir proj
printf 'x = 1\n' > proj/a.py
cat > proj/pyproject.toml <<'TOML'
[tool.ravlet]
surplus = 1

[[tool.ravlet.boundaries.forbidden]]
from = "core"
to = "api"

[tool.ravlet.cycles]
exclude = ["legacy/**", "[oops"]
TOML
