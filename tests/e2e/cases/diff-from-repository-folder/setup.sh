# The project is a folder of its repository: the branch's diff names the changed file from the
# repository's top, as `git diff main...HEAD` writes it in CI.
mkdir proj
mv app ravlet.toml proj/
git init -q -b main
git add -A
git commit -qm base
git checkout -qb feature
printf '\nprint("more billing")\n' >> proj/app/billing.py
git commit -qam change
git diff main...HEAD > change.diff
