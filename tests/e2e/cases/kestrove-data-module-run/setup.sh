git init -q
git add -A
git commit -qm base
# The data folder holds a module of expected values, which one test imports; the other test opens
# the changed file by its path.
printf '1,2,4\n' > survey/tests/data/counts.csv
