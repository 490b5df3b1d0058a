git init -q
git add -A
git commit -qm base
printf "# touched\n" >> pkg/__init__.py
