mkdir -p web/src web/__tests__
printf '{"devDependencies": {"vitest": "^1.0.0"}}\n' > web/package.json
printf 'test("a", () => {});\n' > web/src/b.spec.ts
printf 'test("a", () => {});\n' > web/__tests__/a.js
printf 'def app():\n    return 1\n' > web/src/app.py
git init -q
git add -A
git commit -qm base
