# Cycles are advisory here; the must_fix boundary violation in app/domain/service.py stays
# untouched, so only the cycle through app/billing.py is new.
printf '\n[action]\ncycles = "advisory"\n' >> ravlet.toml
git init -q
git add -A
git commit -qm base
printf '\nprint("more billing")\n' >> app/billing.py
