mkdir -p pkg typed
touch pkg/__init__.py typed/__init__.py
printf 'from pkg import b\n\ndef used():\n    return b.thing()\n\ndef unused_a():\n    return 1\n' > pkg/a.py
printf 'from pkg import a\n\ndef thing():\n    return a.used()\n\nclass Orphan:\n    pass\n' > pkg/b.py
printf 'from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    from typed import d\n\ndef cfun(x: "d.D"):\n    return x\n' > typed/c.py
printf 'from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    from typed import c\n\nclass D:\n    pass\n' > typed/d.py
cat > ravlet.toml <<'TOML'
[[boundaries.forbidden]]
from = "pkg.a"
to = "pkg.b"

[[boundaries.forbidden]]
from = "nope"
to = "pkg"
TOML
