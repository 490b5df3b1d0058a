git init -q
git add -A
git commit -qm base
printf "# touched\n" >> pkg/sub/__init__.py
