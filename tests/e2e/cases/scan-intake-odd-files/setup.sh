# Odd entries of a source tree: links, a named pipe, unreadable and hostile files, excluded and
# generated files. Every edge goes into the report through a rule that matches all modules.
mkdir -p pkg node_modules/lib encodings
printf '[[boundaries.forbidden]]\nfrom = "*"\nto = "*"\n' > ravlet.toml
: > pkg/__init__.py
printf 'import pkg.b\n' > pkg/a.py
printf 'import os\n' > pkg/b.py
printf 'import json\n' > stub.pyi
: > empty.py
printf 'import sys\n' > node_modules/lib/vendored.py
printf '"""Python Character Mapping Codec cp999 generated from gencodec.py."""\nimport codecs\n' > encodings/cp999.py
ln -s pkg/a.py alias.py
ln -s pkg linked_pkg
ln -s nowhere.py dangling.py
# Excluded paths say nothing, dangling links included.
ln -s nowhere.min.js vendor.min.js
ln -s nowhere.py node_modules/lib/gone.py
mkfifo pipe.py
printf 's = "\xff"\n' > latin1.py
# 510 nested lists make a tree exactly 512 levels deep; one more list is refused.
python3 -c 'import sys; [open(n, "w").write("[" * d + "]" * d + "\n") for n, d in (("at_limit.py", 510), ("too_deep.py", 511))]'
