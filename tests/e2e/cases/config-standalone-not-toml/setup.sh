mkdir proj
printf 'x = 1\n' > proj/a.py
printf '[duplication\nthreshold = 1\n' > proj/ravlet.toml
printf '[[tool.ravlet.boundaries.forbidden]]\nfrom = "a"\nto = "b"\n' > proj/pyproject.toml
