git init -q
git add -A
git commit -qm base
printf "More words.\n" >> README.md
printf "More words.\n" >> docs/index.md
printf "      - run: ruff check\n" >> .github/workflows/ci.yml
printf "*.log\n" > .gitignore
