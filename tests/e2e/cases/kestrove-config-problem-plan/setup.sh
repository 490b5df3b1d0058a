# A configuration with a key ravlet does not know widens the selection to the full suite, and
# says nothing on standard error: only a configuration file set aside for its size is named there.
printf 'unknown_key = 1\n' > ravlet.toml
git init -q
git add -A
git commit -qm base
printf "# touched\n" >> pkg/leaf.py
