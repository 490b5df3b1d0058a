mkdir proj
printf 'x = 1\n' > proj/a.py
printf '[project\nname = "demo"\n' > proj/pyproject.toml
