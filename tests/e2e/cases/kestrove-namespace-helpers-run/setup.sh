# The helper lies in a folder without __init__.py, which Python imports as a namespace package: one
# test imports it from its own folder (pytest puts that on the module path), one from the top (the
# conftest.py puts that there). The change breaks the helper and touches an unrelated test, so the
# selection cannot fall back to the whole suite for want of a reached test.
git init -q
git add -A
git commit -qm base
printf 'def double(value):\n    return value * 3\n' > tests/helpers/util.py
printf 'def test_other():\n    assert 1\n' > tests/test_other.py
