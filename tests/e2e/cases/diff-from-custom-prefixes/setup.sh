# Prefixes of the user's choice, at the repository's top.
git init -q -b main
git add -A
git commit -qm base
git checkout -qb feature
printf '\nprint("more billing")\n' >> app/billing.py
git commit -qam change
git diff --src-prefix=old/ --dst-prefix=new/ main...HEAD > change.diff
