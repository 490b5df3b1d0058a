git init -q
git add -A
git commit -qm base
printf "eur,3\nusd,1\n" > pkg/rates/rates.csv
