# A test two folders below tests/ opens tests/data/prices.csv by its path.
git init -q
git add -A
git commit -qm base
printf 'apples,5\n' > tests/data/prices.csv
