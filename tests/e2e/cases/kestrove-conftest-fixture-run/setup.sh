git init -q
git add -A
git commit -qm base
printf "def make_order():\n    return {\"total\": 12}\n" > pkg/factory.py
