mkdir -p pkg
touch pkg/__init__.py
printf 'from pkg import b\n' > pkg/a.py
printf 'import pkg.a\n' > pkg/b.py
cat > ravlet.toml <<'TOML'
[[boundaries.forbidden]]
from = "pkg.a"
to = "pkg.b"

[[boundaries.forbidden]]
from = "nope"
to = "pkg"
TOML
