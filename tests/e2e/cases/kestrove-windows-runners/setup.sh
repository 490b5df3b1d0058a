# A pytest in each place the lookup tries after the launchers: .venv wins over venv. Both are
# the test child, which records the words it receives instead of running tests.
mkdir -p .venv/Scripts venv/Scripts
cp "$RAVLET_E2E_TEST_CHILD" .venv/Scripts/pytest.exe
cp "$RAVLET_E2E_TEST_CHILD" venv/Scripts/pytest.exe
printf '.venv/\nvenv/\nrecorded.jsonl\n' > .gitignore
git init -q
git add -A
git commit -qm base
printf "# touched\n" >> pkg/leaf.py
