git init -q
git add -A
git commit -qm base
rm pkg/other.py
