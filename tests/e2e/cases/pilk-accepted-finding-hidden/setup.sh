# The label substring accepts pkg.lib::cached_rate under its pillar and pkg.helpers findings
# under their detector key only.
cat > ravlet.toml <<'TOML'
[accept]
dead_code = ["pkg.lib::cached_rate"]
"dead_code/class" = ["pkg.helpers"]
"dead_code/function" = ["pkg.helpers::unused"]
TOML
