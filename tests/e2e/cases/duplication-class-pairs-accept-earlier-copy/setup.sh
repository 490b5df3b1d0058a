# The label the build before gave all three pairs of pkg/shapes.py, whose copy it took from their
# shared fields alone, still accepts the three; a pair with other fields stays.
cat > ravlet.toml <<'TOML'
[accept]
duplication = ["clone x2: pkg/shapes.py #28a571a5"]
TOML
cat > pkg/forms.py <<'PY'
class FormText:
    text: str
    language: str
    dir: str
    class_: str


class FormLabel:
    text: str
    language: str
    dir: str
    class_: str
PY
