# Dangling links that stand where an excluded folder would (built-in excludes and one of the
# user's) say nothing; one that no folder exclude covers is still reported.
mkdir pkg
printf 'exclude = ["gen2/**"]\n' > ravlet.toml
printf 'x = 1\n' > pkg/a.py
ln -s ../shared/node_modules node_modules
ln -s missing pkg/venv
ln -s missing build
ln -s missing dist
ln -s missing gen2
ln -s missing assets
