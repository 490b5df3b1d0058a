mkdir proj
printf 'x = 1\n' > proj/a.py
cat > proj/ravlet.toml <<'TOML'
zeta = 1
alpha = 2
Zeta = 3

[cache]
extra = true

[[boundaries.forbidden]]
from = "core"
to = "api"

[[boundaries.forbidden]]
from = "db"
to = "web"
note = "kept, but unknown"

[accept]
anything = ["x"]
TOML
