mkdir -p loop
touch loop/__init__.py
printf 'from loop import b\n' > loop/a.py
printf 'from loop import a\n' > loop/b.py
printf 'from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    from loop import d\n' > loop/c.py
printf 'from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    from loop import c\n' > loop/d.py
printf '[action]\ncycles = "must_fix"\n\n[[boundaries.forbidden]]\nfrom = "nowhere"\nto = "loop"\n' > ravlet.toml
