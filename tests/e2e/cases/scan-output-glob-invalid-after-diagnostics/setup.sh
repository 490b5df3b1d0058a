printf 'x = 1\n' > a.py
# The glob error comes after the scan's own diagnostics, never in their place.
printf 'colour = 1\n' > ravlet.toml
