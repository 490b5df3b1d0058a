mkdir proj
printf 'x = 1\n' > proj/a.py
# A pyproject.toml without a [tool.ravlet] table is no configuration, and says nothing.
printf '[project]\nname = "demo"\n\n[tool.other]\nravlet = 1\n' > proj/pyproject.toml
