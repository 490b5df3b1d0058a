git init -q
git add -A
git commit -qm base
printf "hello, world\n" > tests/data/greeting.txt
