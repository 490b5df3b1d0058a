# The repository's top folder is itself a package that keeps its pyproject.toml: its modules are
# named from above it (proj.pkg.a), and its own tests import them from the top folder (pkg.a).
cd proj
git init -q
git add -A
git commit -qm base
printf "# touched\n" >> pkg/a.py
