# Metrics as recorded scans, a gate block, a verdict and a branch baseline leave them: of the two
# findings blocked on main, one is open and one was fixed, which the branch history holds.
git init -q -b main
git commit -q --allow-empty -m base
now=$(date +%s)
mkdir -p .ravlet/local-metrics
printf '*\n' > .ravlet/.gitignore
cat > .ravlet/local-metrics/totals.json <<JSON
{
  "first_used": 1000,
  "last_used": $now,
  "scans": 6,
  "searches": 0,
  "first_searches": 0,
  "searches_zero_hit": 0,
  "outcomes": {
    "debt:smells/long_function": 1,
    "false_positive:dead_code/function": 4
  },
  "est_context_bytes_saved": 0,
  "reported_by_detector": {
    "dead_code/function": 3
  },
  "resolved_by_detector": {
    "cycles": {
      "count": 2,
      "secs_total": 86400
    },
    "dead_code/function": {
      "count": 1,
      "secs_total": 43200
    }
  },
  "reintroduced_by_detector": {
    "cycles": {
      "count": 2,
      "secs_total": 7200
    }
  },
  "scans_by_origin": {
    "gate": 2,
    "tool": 4
  },
  "scan_ms_total": 600,
  "scan_files_total": 60,
  "scan_loc_total": 6000,
  "config_changes": 1,
  "last_config_hash": 5,
  "gate_blocks": 1
}
JSON
cat > .ravlet/local-metrics/events.jsonl <<JSON
{"event":"scan","ts":1000,"session":"1-1","branch":"main","ms":100,"origin":"tool","reported":{"dead_code/function":3},"resolved":{},"reintroduced":{},"files":10,"loc":1000}
{"event":"scan","ts":$now,"session":"1-1","branch":"main","ms":100,"origin":"gate","reported":{"dead_code/function":3},"resolved":{"cycles":{"count":1,"secs_total":86400}},"reintroduced":{},"files":10,"loc":1000}
{"event":"gate_block","ts":$now,"session":"1-1","branch":"main","scope":"session:s","fingerprints":["aa","bb"]}
{"event":"gate_block","ts":$now,"session":"1-1","branch":"other","fingerprints":["cc"]}
JSON
printf '{"branches":{"main":{"updated":%s,"prints":{"cycles":{},"dead_code":{"aa":{"first_seen":1000,"label":{"kind":"dead_code","module":"pkg.lib","symbol":"forgotten","symbol_kind":"function"},"class":{"kind":"dead_code","symbol_kind":"function"}},"cc":{"first_seen":%s,"label":{"kind":"dead_code","module":"pkg.lib","symbol":"fresh","symbol_kind":"function"},"class":{"kind":"dead_code","symbol_kind":"function"}}},"boundaries":{},"duplication":{},"smells":{}},"history":{"bb":{"class":{"kind":"dead_code","symbol_kind":"function"},"resolved_ts":%s}}}}}' "$now" "$now" "$now" > .ravlet/local-metrics/last-scan.json
cat > .ravlet/local-metrics/triage.json <<'JSON'
{
  "dd": {
    "verdict": "false_positive",
    "pillar": "dead_code",
    "label": "pkg.old::shim (function)",
    "ts": 2000,
    "note": "kept for plugins"
  }
}
JSON
