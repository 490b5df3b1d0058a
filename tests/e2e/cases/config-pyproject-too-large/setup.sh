# The same for the [tool.ravlet] table of a pyproject.toml one byte past the limit.
mkdir -p pkg
printf '' > pkg/__init__.py
printf 'def used():\n    return 1\n\n\ndef stale():\n    return 2\n' > pkg/core.py
printf 'from pkg.core import used\n\nprint(used())\n' > main.py
settings='[tool.ravlet.accept]\ndead_code = ["pkg.core::stale"]\n'
{ printf "$settings#"; head -c $((1048576 + 1 - $(printf "$settings" | wc -c) - 2)) /dev/zero | tr '\0' x; printf '\n'; } > pyproject.toml
