# The report leaves out what the configuration accepts, so it tells which `[accept]` keys and texts
# hide nothing, in the scan's words: a key that names no detector, a copy's place (which group
# stands there only a scan can say) and a Windows path whose backslashes TOML read as control
# characters.
git init -q -b main
git commit -q --allow-empty -m base
cat > ravlet.toml <<'TOML'
[accept]
duplication = ["app/export.py:1-8"]
smells = ["app\report.py"]
"smells/mutated-parameter" = ["app.report"]
TOML
