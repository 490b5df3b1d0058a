# Four false-positive verdicts and one fix make unused functions a low-precision detector.
mkdir -p .ravlet/local-metrics
cat > .ravlet/local-metrics/totals.json <<'JSON'
{"first_used": 1, "last_used": 1, "scans": 1, "searches": 0, "first_searches": 0, "searches_zero_hit": 0,
 "outcomes": {"false_positive:dead_code/function": 4}, "est_context_bytes_saved": 0, "reported_by_detector": {},
 "resolved_by_detector": {"dead_code/function": {"count": 1, "secs_total": 10}}, "reintroduced_by_detector": {},
 "scans_by_origin": {"tool": 1}, "scan_ms_total": 1, "scan_files_total": 1, "scan_loc_total": 1,
 "config_changes": 0, "gate_blocks": 0}
JSON
