# tests/data/ holds the orders and a module of expected values; a test one folder down,
# tests/integration/, opens the orders by their path. Every test below tests/ may read them so.
git init -q
git add -A
git commit -qm base
printf 'apples,4\npears,2\n' > tests/data/orders.csv
