printf 'x = 1\n' > good.py
printf 's = "\xff"\n' > bad.py
