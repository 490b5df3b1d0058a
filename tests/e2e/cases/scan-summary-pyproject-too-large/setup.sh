# The [tool.ravlet] table of a pyproject.toml one byte past the size of a configuration file: the
# summary would report the built-in configuration as the user's, so it ends with the error, as it
# does for a ravlet.toml set aside.
printf 'def used():\n    return 1\n' > app.py
{ printf '[tool.ravlet.duplication]\nthreshold = 30\n#'; head -c $((1048576 + 1 - 43)) /dev/zero | tr '\0' x; printf '\n'; } > pyproject.toml
