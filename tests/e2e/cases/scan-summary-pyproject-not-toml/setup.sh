# A pyproject.toml that is not valid TOML holds no [tool.ravlet] table the summary could read: it
# ends with the error, as it does for a ravlet.toml that is not valid TOML.
printf 'def used():\n    return 1\n' > app.py
printf '[tool.ravlet.duplication]\nthreshold = 30\nexclude = [\n' > pyproject.toml
