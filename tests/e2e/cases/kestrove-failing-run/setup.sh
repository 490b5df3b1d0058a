git init -q
git add -A
git commit -qm base
printf "def leaf():\n    return 2\n" > pkg/leaf.py
