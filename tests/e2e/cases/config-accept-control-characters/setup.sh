# Places copied from Windows into double quotes: TOML reads "\b", "\t" and "\f" as control
# characters, so the texts can never name the files. Each is named, escaped, with the way out.
cat > ravlet.toml <<'TOML'
[accept]
duplication = ["pkg\billing.py:1-11"]
"smells/long_function" = ["pkg\tools\formats.py::run", "pkg\\tools::run"]
TOML
