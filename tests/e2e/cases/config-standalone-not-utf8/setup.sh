mkdir proj
printf 'x = 1\n' > proj/a.py
printf 'exclude = ["\xff"]\n' > proj/ravlet.toml
