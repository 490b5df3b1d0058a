git init -q
git add -A
git commit -qm base
# Read by a script that no test imports.
printf '7\n' >> tools/seeds.txt
