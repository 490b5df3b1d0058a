# Hunk headers with no lines under them, as a hand-written diff may have: each stands for the
# lines it names.
cat > shop.py <<'PY'
def remember(order, seen):
    seen.append(order)


def keep(order, kept):
    kept.append(order)
PY
cp shop.py cart.py
