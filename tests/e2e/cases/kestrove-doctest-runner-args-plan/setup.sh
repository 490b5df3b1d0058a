sed -i "s/ --doctest-modules//" pyproject.toml
git init -q
git add -A
git commit -qm base
sed -i "s/return x \* 2/return x ** 2/" pkg/core.py
