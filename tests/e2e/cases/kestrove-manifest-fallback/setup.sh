git init -q
git add -A
git commit -qm base
printf "\n# touched\n" >> pyproject.toml
