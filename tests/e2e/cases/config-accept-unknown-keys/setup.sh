mkdir -p pkg
printf '' > pkg/__init__.py
printf 'import pkg.b\n' > pkg/a.py
printf 'import pkg.a\n' > pkg/b.py
cat > ravlet.toml <<'TOML'
# Misspelt keys accept nothing: both are named, and the cycle stays reported.
[accept]
cycle = ["pkg.a"]
"smells/deep_nestin" = ["pkg"]
"smells/deep_nesting" = ["pkg"]
TOML
