printf 'colour = 1\n[dead_code]\nunused_imports = true\n' > ravlet.toml
