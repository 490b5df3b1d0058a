# `git diff` keeps three lines of context around each change: the smells of remember() and
# fill() lie within them but on no line the change adds, so neither road reports them. The road
# through standard input is written to from-diff.txt, to read beside this case's own --diff.
cat > shop.py <<'PY'
"""Order helpers."""


def remember(order, seen):
    seen.append(order)


def greet(name):
    return "hello " + name
PY
cat > cart.py <<'PY'
def fill(cart, items):
    cart.extend(items)
    return None
PY
git init -q
git add -A
git commit -qm base
sed -i 's/name/customer/g' shop.py
cat >> shop.py <<'PY'


def stock(item, shelf):
    shelf.append(item)
PY
sed -i '/return None/d' cart.py
status=0
git diff | "$RAVLET_E2E_BINARY" pilk . --diff-from - --fail-on-new warning > from-diff.txt || status=$?
echo "status $status" >> from-diff.txt
