mkdir -p proj/pyproject.toml
printf 'x = 1\n' > proj/a.py
