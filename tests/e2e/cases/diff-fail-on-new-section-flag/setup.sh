# The changed import line keeps the must_fix boundary violation in the diff scope, but
# --cycles empties the boundaries list before the exit status is decided.
git init -q
git add -A
git commit -qm base
sed -i '1s/$/  # touched/' app/domain/service.py
printf '\nprint("more billing")\n' >> app/billing.py
