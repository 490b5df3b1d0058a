# Every import form the graph tells apart; a rule that matches all modules lists each edge.
mkdir -p pkg/sub
printf '[[boundaries.forbidden]]\nfrom = "*"\nto = "*"\n' > ravlet.toml
: > pkg/__init__.py
: > pkg/sub/__init__.py
cat > pkg/sub/leaf.py <<'PY'
from __future__ import annotations
from .. import util, core
from . import *
from ...beyond import x
import typing
if typing.TYPE_CHECKING:
    pass
else:
    from pkg import core


def later():
    import pkg.util
PY
cat > pkg/core.py <<'PY'
from typing import TYPE_CHECKING
if TYPE_CHECKING:
    def hint():
        from pkg.sub import leaf
PY
printf 'import pkg.sub.leaf as leaf, os.path\n' > pkg/util.py
printf 'from . import y\n' > top.py
