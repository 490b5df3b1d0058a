# A false-positive verdict on pkg.lib::forgotten (function), keyed by that finding's fingerprint.
mkdir -p .ravlet/local-metrics
cat > .ravlet/local-metrics/triage.json <<'JSON'
{
  "666c1770c44a83e5": {
    "verdict": "false_positive",
    "pillar": "dead_code",
    "label": "pkg.lib::forgotten (function)",
    "ts": 2000
  }
}
JSON
