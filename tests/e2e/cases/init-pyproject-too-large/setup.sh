# A pyproject.toml one byte past the size of a configuration file holds no settings a scan reads,
# whatever tables it has: init names it set aside, as a scan would, and writes ravlet.toml.
mkdir .git
settings='[tool.ravlet.duplication]\nthreshold = 60\n'
{ printf "$settings#"; head -c $((1048576 + 1 - $(printf "$settings" | wc -c) - 2)) /dev/zero | tr '\0' x; printf '\n'; } > pyproject.toml
