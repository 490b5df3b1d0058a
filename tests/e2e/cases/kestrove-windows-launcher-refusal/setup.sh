# A jest launcher at the repository root, which on Windows is a batch file: cmd.exe expands
# "%name%" even inside quotes, so a word holding "%" cannot reach the runner unchanged there and
# is refused before anything runs. Elsewhere the launcher is a shell script and the word passes.
mkdir -p admin/__tests__ node_modules/.bin
printf '{"scripts": {"test": "jest --ci"}}\n' > admin/package.json
printf 'def test_c():\n    pass\n' > admin/__tests__/c.py
case "$RAVLET_E2E_TEST_CHILD" in
  *.exe)
    printf '@"Z:%s" %%*\r\n' "$(printf '%s' "$RAVLET_E2E_TEST_CHILD" | tr / '\\')" > node_modules/.bin/jest.cmd
    ;;
  *)
    printf '#!/bin/sh\nexec "%s" "$@"\n' "$RAVLET_E2E_TEST_CHILD" > node_modules/.bin/jest.cmd
    chmod +x node_modules/.bin/jest.cmd
    ;;
esac
printf 'node_modules/\nrecorded.jsonl\n' > .gitignore
git init -q
git add -A
git commit -qm base
