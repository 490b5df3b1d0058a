git init -q
git add -A
git commit -qm base
printf "# touched\n" >> a/b/c/__init__.py
printf "# touched\n" >> pkg/tests/__init__.py
