printf '[smells]\ndisabled = ["feature_envy"]\n\n[smells.rules.inappropriate_intimacy]\naction = "must_fix"\n' > ravlet.toml
