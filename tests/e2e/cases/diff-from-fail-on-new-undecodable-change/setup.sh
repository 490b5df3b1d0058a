# Python runs a module that declares its encoding, which the scan, reading UTF-8 only, skips. A
# change to it may hold any finding, so --fail-on-new does not pass it; an untouched module the
# scan skips the same way changes nothing.
printf '# -*- coding: cp1252 -*-\n"""Caf\xe9 prices."""\n\n\ndef price():\n    return 1\n' > legacy.py
printf '# -*- coding: shift_jis -*-\n"""\x93\xfa\x96\x7b"""\n\n\ndef name():\n    return 2\n' > names.py
printf 'import legacy\nimport names\n\nprint(legacy.price(), names.name())\n' > main.py
git init -q
git add -A
git commit -qm base
printf '\n\ndef tangled(a, b, c, d):\n    if a:\n        if b:\n            if c:\n                if d:\n                    for i in range(a):\n                        if i:\n                            while b:\n                                if c and d:\n                                    return 1\n    return 0\n' >> legacy.py
git diff > change.diff
