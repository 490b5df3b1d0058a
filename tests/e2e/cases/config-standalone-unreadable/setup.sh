mkdir -p proj/ravlet.toml
printf 'x = 1\n' > proj/a.py
# Never consulted once ravlet.toml exists, even though it would warn.
printf '[tool.ravlet]\nsurplus = 1\n' > proj/pyproject.toml
