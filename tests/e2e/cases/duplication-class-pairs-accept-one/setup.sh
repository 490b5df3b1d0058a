# Three classes with one set of typed fields make three pairs; the label of one of them, as the
# report and triage show it, accepts that pair alone.
cat > ravlet.toml <<'TOML'
[accept]
duplication = ["clone x2: pkg/shapes.py #0a1f71bb"]
TOML
