# No pyproject.toml, setup.py or setup.cfg: a test file's module is named from the nearest folder
# without an __init__.py, so only the test inside package folders belongs to the package.
mkdir -p pkg/inside pkg/loose
printf 'X = 1\n' > pkg/__init__.py
: > pkg/inside/__init__.py
printf 'def test_inside():\n    assert True\n' > pkg/inside/test_inside.py
printf 'def test_loose():\n    assert True\n' > pkg/loose/test_loose.py
git init -q
git add -A
git commit -qm base
printf '# touched\n' >> pkg/__init__.py
