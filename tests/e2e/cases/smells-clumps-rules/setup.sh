printf '[smells.rules.data_clump]\naction = "must_fix"\n' > ravlet.toml
