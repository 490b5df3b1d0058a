# Beside a ravlet.toml, which is in force, the pyproject.toml read for the project's entry points
# one byte past the size of a configuration file: set aside with the same notice, and the scan
# goes on without its entry points.
mkdir -p pkg
printf '' > pkg/__init__.py
printf 'def used():\n    return 1\n\n\ndef stale():\n    return 2\n' > pkg/core.py
printf 'from pkg.core import used\n\nprint(used())\n' > main.py
printf '[accept]\ndead_code = ["pkg.core::stale"]\n' > ravlet.toml
settings='[project.scripts]\ntool = "pkg.core:used"\n'
{ printf "$settings#"; head -c $((1048576 + 1 - $(printf "$settings" | wc -c) - 2)) /dev/zero | tr '\0' x; printf '\n'; } > pyproject.toml
