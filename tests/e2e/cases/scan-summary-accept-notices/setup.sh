# The summary counts what the configuration does not accept, so it tells which `[accept]` texts
# hide nothing, as a scan does: a copy's place, with the group its scan found there, and a Windows
# path whose backslashes TOML read as control characters.
cat > ravlet.toml <<'TOML'
[accept]
duplication = ["pkg/billing.py:1-11"]
smells = ["pkg\report.py"]
TOML
