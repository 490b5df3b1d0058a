# The same for the working tree's change, in a module that declares shift_jis.
printf '# -*- coding: shift_jis -*-\n"""\x93\xfa\x96\x7b"""\n\n\ndef name():\n    return 2\n' > names.py
printf 'import names\n\nprint(names.name())\n' > main.py
git init -q
git add -A
git commit -qm base
printf '\n\ndef tangled(a, b, c, d):\n    if a:\n        if b:\n            if c:\n                if d:\n                    for i in range(a):\n                        if i:\n                            while b:\n                                if c and d:\n                                    return 1\n    return 0\n' >> names.py
