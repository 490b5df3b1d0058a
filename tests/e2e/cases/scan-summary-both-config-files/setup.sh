cat > ravlet.toml <<'TOML'
[[boundaries.forbidden]]
from = "pkg.a"
to = "pkg.b"
TOML
# Never read while ravlet.toml exists: neither its unknown key nor its bad value is mentioned.
cat > pyproject.toml <<'TOML'
[tool.ravlet]
surplus = 1

[tool.ravlet.gate]
repeat_limit = -1
TOML
