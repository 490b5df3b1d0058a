# Each lambda's folder holds its own handler.py, both named handler. A change to the second one
# reaches the test beside it, which imports it from its own folder, and the test that imports it
# from the top by the name Python gives it there.
git init -q
git add -A
git commit -qm base
printf "# touched\n" >> lambdas/b/handler.py
