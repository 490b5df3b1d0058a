# The project's pyproject.toml, with its pytest settings, one byte past the size of a
# configuration file: set aside as the scan sets it aside, named once, and the plan goes on.
{ cat pyproject.toml; printf '#'; head -c $((1048576 + 1 - $(wc -c < pyproject.toml) - 2)) /dev/zero | tr '\0' x; printf '\n'; } > padded
mv padded pyproject.toml
git init -q
git add -A
git commit -qm base
printf "# touched\n" >> pkg/leaf.py
