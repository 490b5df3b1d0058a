printf 'x = 1\n' > a.py
cat > ravlet.toml <<'TOML'
[duplication]
threshold = "many"
TOML
