# A manifest nested past the JSON reader's limit counts as unreadable and stops the run.
mkdir -p tests web
printf 'def test_root():\n    pass\n' > tests/test_root.py
{
  printf '{"devDependencies": {"vitest": '
  printf '[%.0s' $(seq 200)
  printf ']%.0s' $(seq 200)
  printf '}}\n'
} > web/package.json
git init -q
git add -A
git commit -qm base
