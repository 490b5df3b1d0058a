mkdir proj
printf 'x = 1\n' > proj/a.py
cat > proj/ravlet.toml <<'TOML'
[[boundaries.forbidden]]
from = "core"
to = "api"

[smells]
foo = 1

[smells.rust]
bar = true
TOML
