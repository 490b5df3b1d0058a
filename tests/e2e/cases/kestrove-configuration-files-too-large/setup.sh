# Beside a ravlet.toml, pytest's pyproject.toml and a package.json one byte past the size of a
# configuration file: each is set aside with its notice (the pyproject.toml's test paths restrict
# nothing, the package.json declares no runner), and the selection goes on.
pad() { { cat "$1"; printf '#'; head -c $((1048576 + 1 - $(wc -c < "$1") - 2)) /dev/zero | tr '\0' x; printf '\n'; } > padded; mv padded "$1"; }
pad pyproject.toml
mkdir web
printf '{"devDependencies": {"vitest": "1"}, "description": "' > web/package.json
{ head -c $((1048576 + 1 - $(wc -c < web/package.json) - 3)) /dev/zero | tr '\0' x; printf '"}\n'; } >> web/package.json
printf '' > ravlet.toml
git init -q
git add -A
git commit -qm base
printf "# touched\n" >> pkg/leaf.py
