# One byte past the limit of what a configuration file is read to: the file is set aside unread,
# so its accept entry no longer hides the finding, and the scan goes on.
mkdir -p pkg
printf '' > pkg/__init__.py
printf 'def used():\n    return 1\n\n\ndef stale():\n    return 2\n' > pkg/core.py
printf 'from pkg.core import used\n\nprint(used())\n' > main.py
settings='[accept]\ndead_code = ["pkg.core::stale"]\n'
{ printf "$settings#"; head -c $((1048576 + 1 - $(printf "$settings" | wc -c) - 2)) /dev/zero | tr '\0' x; printf '\n'; } > ravlet.toml
