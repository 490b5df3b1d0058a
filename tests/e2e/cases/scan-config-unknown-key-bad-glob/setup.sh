printf 'x = 1\n' > a.py
cat > ravlet.toml <<'TOML'
colour = "red"

[cache]
extra = 1

[cycles]
exclude = ["[oops"]
TOML
