printf '[smells]\ndisabled = ["inappropriate_intimacy"]\n\n[smells.rules.feature_envy]\naction = "must_fix"\n' > ravlet.toml
