git init -q
git add -A
git commit -qm base
printf '\n\ndef later():\n    return 1\n' >> pkg/a.py
