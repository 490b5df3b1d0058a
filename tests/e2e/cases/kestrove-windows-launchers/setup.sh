# Node runners found through their launchers: the runner root's own first, then the repository
# root's. Each launcher starts the test child, which records the words it receives, with a first
# word saying which launcher ran. On Windows the launchers are batch files run through cmd.exe;
# elsewhere shell scripts under the same names.
mkdir -p web/src web/node_modules/.bin admin/__tests__ node_modules/.bin
printf '{"devDependencies": {"vitest": "^1.0.0"}}\n' > web/package.json
printf 'def test_b():\n    pass\n' > web/src/b.spec.py
printf '{"scripts": {"test": "jest --ci"}}\n' > admin/package.json
printf 'def test_c():\n    pass\n' > admin/__tests__/c.py
launcher() {
  case "$RAVLET_E2E_TEST_CHILD" in
    *.exe)
      printf '@"Z:%s" %s %%*\r\n' "$(printf '%s' "$RAVLET_E2E_TEST_CHILD" | tr / '\\')" "$2" > "$1"
      ;;
    *)
      printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$RAVLET_E2E_TEST_CHILD" "$2" > "$1"
      chmod +x "$1"
      ;;
  esac
}
launcher web/node_modules/.bin/vitest.cmd web-vitest
launcher node_modules/.bin/vitest.cmd root-vitest
launcher node_modules/.bin/jest.cmd root-jest
printf 'node_modules/\nrecorded.jsonl\n' > .gitignore
git init -q
git add -A
git commit -qm base
