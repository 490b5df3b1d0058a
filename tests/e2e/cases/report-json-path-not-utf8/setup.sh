printf 'x = 1\n' > good.py
printf '\xff\n' > "$(printf 'bad\xff.py')"
