git init -q
git add -A
git commit -qm base
printf "# touched\n" >> grid/linalg/linalg.py
