printf 'x = 1\n' > good.py
printf '\xff\n' > bad.py
printf 'colour = "red"\n' > ravlet.toml
