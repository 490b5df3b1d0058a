mkdir -p tests web/src web/node_modules/.bin admin/__tests__ node_modules/.bin
printf 'def test_root():\n    pass\n' > tests/test_root.py
printf '{"devDependencies": {"vitest": "^1.0.0", "jest": "^29"}}\n' > web/package.json
printf '#!/bin/sh\n' > web/node_modules/.bin/vitest
printf 'def test_b():\n    pass\n' > web/src/b.spec.py
printf '{"scripts": {"test": "jest --ci"}}\n' > admin/package.json
printf 'def test_c():\n    pass\n' > admin/__tests__/c.py
printf '#!/bin/sh\n' > node_modules/.bin/jest
chmod +x web/node_modules/.bin/vitest node_modules/.bin/jest
git init -q
git add -A
git commit -qm base
