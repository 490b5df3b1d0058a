# A module of 10,000 classes (450 KB), each deriving from the one before and calling the method of
# the one before through self, every other one overriding `run`, with the unused-method pass on:
# a walk over every class's ancestors for every class takes minutes and gigabytes.
printf '[dead_code]\nunused_methods = true\n' > ravlet.toml
python3 - <<'PY'
with open("chain.py", "w") as out:
    out.write("class C0:\n    def m0(self):\n        return 0\n")
    for i in range(1, 10000):
        out.write(f"class C{i}(C{i - 1}):\n    def m{i}(self):\n        return self.m{i - 1}()\n")
        if i % 2 == 0:
            out.write("    def run(self):\n        return 1\n")
PY
printf 'import chain\n\n\ndef use(deep: chain.C9000):\n    return deep.m10(), deep.run()\n\n\nprint(use(chain.C9998()))\n' > main.py
