# Each lambda's folder holds its own handler.py, both named handler. A change to the second one
# reaches the test beside it, which imports it from its own folder, and the test that imports it
# from the top by the name Python gives it there. It reaches the first lambda's test too: pytest
# puts each test's folder on the module path as it loads the test, so where the second folder's
# test loads first (`pytest lambdas/b lambdas/a`), `import handler` in the first loads the second
# folder's file.
git init -q
git add -A
git commit -qm base
printf "# touched\n" >> lambdas/b/handler.py
