root="$(printf 'we"ird\tdé')"
mkdir -p "$root"
printf 'import b\nb.used()\n' > "$root/a.py"
printf 'def used():\n    pass\n\n\ndef lonely():\n    pass\n' > "$root/b.py"
