printf '[smells.rules.deep_nesting]\naction = "must_fix"\n\n[smells.rules.message_chain]\naction = "info"\n' > ravlet.toml
