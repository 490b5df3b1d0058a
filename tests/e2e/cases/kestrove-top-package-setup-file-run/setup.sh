# numpy's shape: the top package holds its own setup.py and nothing above it marks a project. A
# change in grid.core breaks a test of grid.lib, which reaches it only through the package's own
# absolute imports.
git init -q
git add -A
git commit -qm base
printf 'def _mean(values):\n    return sum(values)\n' > grid/core/_methods.py
